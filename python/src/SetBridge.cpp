/*
 * Reads several inputs as one recording and passes each frame on, either into a summary or as a
 * row. Both entry points expand folders, plan the join and then call ReadSet, which reports the
 * inputs left out and turns a refused or empty set into an exception. Frames reach the sink during
 * the read; the closing facts of the summary come from the result afterwards.
 */
#include "SetBridge.h"

#include <cerrno>

#include "FrameRow.h"
#include "JoinTelling.h"
#include "Summary.h"

namespace kelvara_python {

namespace {

using namespace kelvara_tool;

// Reads the plan as one recording, telling what is left out; throws where
// the set is refused or nothing could be read.
JoinedResult ReadSet(const JoinPlan& plan, const RecordingOptions& options, const JoinedSink& sink,
                     const LeftOut& leftOut) {
    // Told before the check for an empty plan, so the caller hears why each input was left out
    // even when none remains and the call throws.
    for (const InputGlance& left : plan.left)
        leftOut(MessageLine(InputLabel(left.name), left.error + "; left out of the join"));
    // Past this point the plan has at least one input, which JoinedSummaryOf relies on when it
    // takes `plan.order.front()`.
    if (plan.order.empty())
        throw ReadFailure(ReadFailure::Kind::NotRecognised, 0, MessageLine("join", "no input could be read"));
    JoinedResult joined = ReadJoined(plan, options, sink);
    if (joined.Refused()) throw BadOption(MessageLine(joined.refusal));
    // An input accepted by the plan can still fail in the read; it is reported in the same words
    // as one left out earlier.
    for (const JoinedPart& part : joined.parts)
        if (!part.ok) leftOut(MessageLine(InputLabel(part.name), part.error + "; left out of the join"));
    return joined;
}

}  // namespace

Json JoinedSummaryOf(const std::vector<std::string>& paths, const RecordingOptions& options, double jumpSeconds,
                     bool hash, const LeftOut& leftOut) {
    RecordingOptions reading = options;
    if (hash) reading.inputDigest = DigestKind::Sha256;
    const JoinPlan plan = PlanJoin(ExpandFolders(paths), reading);
    Summary summary(jumpSeconds);
    const JoinedResult joined = ReadSet(
        plan, reading, [&summary](const FrameFacts& f, int32_t, size_t) { summary.Add(f); }, leftOut);
    // Needs the result of the whole read, so it follows ReadSet and comes before the document is
    // made.
    summary.Finish(JoinedName(joined), joined.Read(), LastTail(joined), joined.parts.front().recording.aviHandler);
    Json json = summary.Document();
    json["files"] = PartsDocument(plan, joined, plan.order.front().timeBase);
    return json;
}

void ForEachJoinedRow(const std::vector<std::string>& paths, const RowRequest& request,
                      const std::function<void(Json&& row)>& row, const LeftOut& leftOut) {
    // One window serves the whole set, not one per input.
    TimeWindow window(request.from, request.to);
    const JoinPlan plan = PlanJoin(ExpandFolders(paths), request.recording);
    ReadSet(
        plan, request.recording,
        [&](const FrameFacts& facts, int32_t, size_t part) {
            if (!window.Admits(facts)) return;
            Json frame = FrameRow(facts, request.zone);
            // `part` is the input's place in the plan's reading order, not in `paths`, which may
            // name folders.
            frame["file"] = plan.order[part].name;
            row(std::move(frame));
        },
        leftOut);
}

}  // namespace kelvara_python
