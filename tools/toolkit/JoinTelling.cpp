/*
 * Words what is said of a joined set: inputs dropped at planning come from the JoinPlan, those
 * that failed while being read from the JoinedResult, and the two lists do not overlap.
 */
#include "JoinTelling.h"

#include "Messages.h"

namespace kelvara_tool {

const char* const kJoinHelp =
    "the inputs (files or folders) as one recording, in recording-time order whatever order they are named in "
    "(an input whose video numbering carries on another's follows it); frames two inputs share are counted once, "
    "and the files are marked in it";

bool TellLeftOut(const JoinPlan& plan) {
    for (const InputGlance& left : plan.left) Tell(InputLabel(left.name), left.error + "; left out of the join");
    return !plan.left.empty();
}

bool TellFailedParts(const JoinedResult& joined) {
    bool failed = false;
    for (const JoinedPart& part : joined.parts)
        if (!part.ok) {
            Tell(InputLabel(part.name), part.error + "; left out of the join");
            failed = true;
        }
    return failed;
}

// Failed parts are skipped: with b.dav failed, three inputs give "a.dav + c.dav"; empty when none
// was read.
std::string JoinedName(const JoinedResult& joined) {
    std::string name;
    for (const JoinedPart& part : joined.parts)
        if (part.ok) name += (name.empty() ? "" : " + ") + InputLabel(part.name);
    return name;
}

std::optional<IncompleteTail> LastTail(const JoinedResult& joined) {
    // Parts stand in reading order, so the search runs from the back, past failed ones. It stops
    // at the first good part even if that has no tail: an earlier input's tail is not returned.
    for (auto part = joined.parts.rbegin(); part != joined.parts.rend(); ++part)
        if (part->ok) return part->recording.tail;
    return std::nullopt;
}

}  // namespace kelvara_tool
