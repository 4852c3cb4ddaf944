// The recording times that --from and --to name, and the frames inside them.
#pragma once

#include <optional>
#include <string>

#include "CivilTime.h"
#include "FrameFacts.h"

namespace kelvara_tool {

// A point that --from or --to names: a date and time of the recorder's clock,
// or, for recordings without a clock (AVI), an offset from the start.
struct TimePoint {
    CivilMillis at;
    TimeBase base;
};

// Parses "2024-05-10T12:30:45.5" or "90", "1:30", "00:01:30.25"; `end` takes
// the end of the unit named instead of its start (--to is inclusive).
std::optional<TimePoint> ParseTimePoint(const std::string& text, bool end);

// Parses the texts given for --from and --to (empty for none), which the
// messages call `fromOption` and `toOption`; false with `error`, the message's
// text, when they name no window: a text of neither form, bounds of different
// forms, or a start that is not before the end.
bool ParseWindow(const std::string& fromOption, const std::string& fromText, const std::string& toOption,
                 const std::string& toText, std::optional<TimePoint>& from, std::optional<TimePoint>& to,
                 std::string& error);

// The kind of time that the bounds are given in, when any is given (a window
// has bounds of one kind only).
std::optional<TimeBase> WindowBase(const std::optional<TimePoint>& from, const std::optional<TimePoint>& to);

// Keeps the frames recorded inside [from, to). A frame without a recording
// time of its own takes the time of the last frame that had one; a frame
// before any such frame has no time and is outside every window.
class TimeWindow {
public:
    TimeWindow(std::optional<TimePoint> from, std::optional<TimePoint> to) : from_(from), to_(to) {}
    bool Admits(const FrameFacts& facts);
    bool Bounded() const { return from_ || to_; }
    const std::optional<TimePoint>& From() const { return from_; }

private:
    std::optional<TimePoint> from_, to_;
    std::optional<CivilMillis> last_;
};

}  // namespace kelvara_tool
