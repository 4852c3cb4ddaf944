// Millisecond recording times for the formats whose records carry less.
//
// DHAV and JFAV heads carry the second in their packed date and a 16-bit
// millisecond counter that wraps. Within one second of one channel a frame's
// milliseconds are the counter's advance since the first frame of that
// second; where the counter does not move (recorders that leave it 0), video
// frames are spaced by the frame rate, counted by their sequence numbers
// where they have them (so that a lost frame still takes its interval), and
// other frames take the time of the video frame before them.
//
// A recording rarely starts on the second, and a clock that is set (or a
// second recording joined to the first) rarely lands on one: the frames of
// such a partial second fall in its middle. The counter's phase is learned
// where the date steps to the next second (the counter there stands at that
// second's start), and the partial second is timed back from it: its frames
// move later by one shift, which the clock tells once it knows it.
//
// A lone frame dated far from its neighbours (a bad date with a valid
// checksum) would start a second of its own and spoil the counting of the
// second it interrupted: where the frames after it return to that second,
// its counting goes on as if the odd frame had not come.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "CivilTime.h"

namespace kelvara_tool {

class AvFrameClock {
public:
    // `frameRate` is that of the channel's last key frame, where known.
    // `sequence` is a video frame's sequence number, where known.
    CivilMillis Time(uint8_t channel, CivilMillis second, uint16_t counter, bool video,
                     std::optional<int32_t> frameRate, std::optional<uint32_t> sequence = std::nullopt);

    // The partial second (a number unique to it) that the channel's latest
    // time belongs to, whose times may move once the date steps to the next
    // second; none where the second is whole.
    std::optional<uint64_t> PartialSecondOf(uint8_t channel) const;

    // A partial second that the last `Time` call settled, and how far (0 or
    // more) its frames move later: told once per partial second.
    struct PartialSecondShift {
        uint64_t partialSecond;
        int64_t millis;
    };
    std::vector<PartialSecondShift> TakePartialSecondShifts();

private:
    // The counting within one second of the date.
    struct Second {
        CivilMillis second = 0;
        // The channel began in it, or a step to another than the next second
        // did: its number.
        std::optional<uint64_t> partial;
        uint16_t firstCounter = 0;
        uint32_t videoInSecond = 0;             // video frames of this second before this one
        uint32_t frames = 0;                    // frames of this second so far
        std::optional<uint32_t> firstSequence;  // of the first video frame of this second
        int64_t lastVideoMillis = 0;
        int64_t lastAdvance = 0;  // of the counter, at the frame before, since the second's first frame
    };
    struct Channel : Second {
        int32_t frameRate = 25;
        // The second that a step to another than the next second interrupted.
        std::optional<Second> interrupted;
    };
    // Frames of an odd second after which a return to the second it
    // interrupted still resumes that one.
    static constexpr uint32_t kOddFrames = 6;

    void StartSecond(Channel& c, CivilMillis second, uint16_t counter, bool partial);
    void ChangeSecond(Channel& c, CivilMillis second, uint16_t counter, bool video, std::optional<uint32_t> sequence);
    // The frames of `s`, if it is a partial second, keep their times.
    void KeepTimes(Second& s);
    // The video frames of the current second before the video frame with
    // `sequence` (or before the next video frame, where it has none).
    static uint32_t VideoFramesBefore(const Channel& c, std::optional<uint32_t> sequence);
    // How far a partial second moves once the frame with `counter` (and
    // `sequence`, for video) opens the next second.
    static int64_t ShiftAtNextSecond(const Channel& c, uint16_t counter, std::optional<uint32_t> sequence);

    std::map<uint8_t, Channel> channels_;
    uint64_t partialSeconds_ = 0;
    std::vector<PartialSecondShift> shifts_;
};

}  // namespace kelvara_tool
