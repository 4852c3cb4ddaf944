/*
 * Turns time text into one end of a range and decides frame by frame whether a recording lies
 * between two such bounds.
 */
#include "TimeWindow.h"

namespace kelvara_tool {

std::optional<TimePoint> ParseTimePoint(const std::string& text, bool end) {
    if (const auto range = ParseIsoTime(text)) return TimePoint{end ? range->end : range->begin, TimeBase::Calendar};
    if (const auto range = ParseOffsetTime(text)) return TimePoint{end ? range->end : range->begin, TimeBase::Offset};
    return std::nullopt;
}

// A frame without a time is judged by the last time seen. The start is inclusive and the end
// exclusive; one base mismatch makes a bounded window refuse every later frame.
bool TimeWindow::Admits(const FrameFacts& facts) {
    if (facts.time) {
        last_ = facts.time;
        for (const auto* bound : {&from_, &to_})
            if (*bound && (*bound)->base != facts.timeBase) mismatched_ = true;
    }
    if (!from_ && !to_) return true;
    if (!last_ || mismatched_) return false;
    return (!from_ || *last_ >= from_->at) && (!to_ || *last_ < to_->at);
}

}  // namespace kelvara_tool
