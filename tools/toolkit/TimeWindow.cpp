/*
 * Turns the two bound texts into a checked window and then tests frames against it. Each text is
 * tried as a calendar time first and as an offset second, and the base that matched travels with
 * the point. Admits carries the last recording time from call to call, so frames have to be passed
 * in reading order, those outside the window included.
 */
#include "TimeWindow.h"

namespace kelvara_tool {

std::optional<TimePoint> ParseTimePoint(const std::string& text, bool end) {
    if (const auto range = ParseIsoTime(text)) return TimePoint{end ? range->end : range->begin, TimeBase::Calendar};
    if (const auto range = ParseOffsetTime(text)) return TimePoint{end ? range->end : range->begin, TimeBase::Offset};
    return std::nullopt;
}

namespace {

bool ParseBound(const std::string& option, const std::string& text, bool end, std::optional<TimePoint>& out,
                std::string& error) {
    // An option not given counts as success and leaves `out` untouched, so that side of the window
    // stays open.
    if (text.empty()) return true;
    out = ParseTimePoint(text, end);
    if (out) return true;
    IsoRefusal why = IsoRefusal::NotTheForm;
    ParseIsoTime(text, &why);
    switch (why) {
        case IsoRefusal::NoSuchDate: error = option + ": '" + text + "': no such date in the calendar"; break;
        case IsoRefusal::NoSuchTime: error = option + ": '" + text + "': no such time of day"; break;
        case IsoRefusal::NotTheForm:
            error = option + ": '" + text +
                    "' is neither a date and time like 2024-05-10T12:30:45.250 nor an offset like 90 or 00:01:30";
            break;
    }
    return false;
}

}  // namespace

bool ParseWindow(const std::string& fromOption, const std::string& fromText, const std::string& toOption,
                 const std::string& toText, std::optional<TimePoint>& from, std::optional<TimePoint>& to,
                 std::string& error) {
    if (!ParseBound(fromOption, fromText, false, from, error) || !ParseBound(toOption, toText, true, to, error))
        return false;
    // This comes before the comparison below, since `at` values of different bases cannot be
    // ordered against each other.
    if (from && to && from->base != to->base) {
        error = fromOption + " and " + toOption + ": one is a date and time, the other an offset";
        return false;
    }
    // `to` already holds the end of its unit, so the same text for both bounds, such as 90, still
    // leaves a window as long as that unit.
    if (from && to && from->at >= to->at) {
        error = fromOption + " '" + fromText + "' is after " + toOption + " '" + toText + "'";
        return false;
    }
    return true;
}

bool TimeWindow::Admits(const FrameFacts& facts) {
    // Recorded before any return, so a timed frame outside the window still dates the untimed
    // frames after it.
    if (facts.time) last_ = facts.time;
    if (!from_ && !to_) return true;
    if (!last_) return false;
    return (!from_ || *last_ >= from_->at) && (!to_ || *last_ < to_->at);
}

std::optional<TimeBase> WindowBase(const std::optional<TimePoint>& from, const std::optional<TimePoint>& to) {
    if (from) return from->base;
    if (to) return to->base;
    return std::nullopt;
}

}  // namespace kelvara_tool
