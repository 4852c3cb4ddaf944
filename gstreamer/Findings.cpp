/*
 * Each frame goes into the toolkit's summary first; the three lists it keeps are then compared
 * with the sizes seen at the last call, and a list that has grown gives one finding, made from its
 * newest entry.
 */
#include "Findings.h"

namespace kelvara_gst {

std::vector<Finding> Findings::Add(const kelvara_tool::FrameFacts& f) {
    summary_.Add(f);
    std::vector<Finding> found;
    // A run of dropped records is told at its first record; the records that
    // lengthen it are the same finding.
    if (summary_.DroppedRuns().size() > runs_) {
        runs_ = summary_.DroppedRuns().size();
        // A frame may carry no drop reason, and std::string must not be built from a null pointer,
        // so "unknown" stands in for it.
        found.push_back({std::string("dropped record (") + (f.dropReason ? f.dropReason : "unknown") + ")",
                         summary_.DroppedRuns().back().offset, f.channel});
    }
    if (summary_.SequenceBreaks().size() > breaks_) {
        breaks_ = summary_.SequenceBreaks().size();
        const kelvara_tool::SequenceBreak& b = summary_.SequenceBreaks().back();
        found.push_back(
            {"sequence break " + std::to_string(b.from) + " -> " + std::to_string(b.to), f.offset, f.channel});
    }
    if (summary_.TimeJumps().size() > jumps_) {
        jumps_ = summary_.TimeJumps().size();
        const kelvara_tool::TimeJump& j = summary_.TimeJumps().back();
        found.push_back({"recording time jumps from " + kelvara_tool::FormatTime(j.from, f.timeBase) + " to " +
                             kelvara_tool::FormatTime(j.to, f.timeBase),
                         f.offset, f.channel});
    }
    return found;
}

}  // namespace kelvara_gst
