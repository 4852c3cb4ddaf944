// `kelvara info`: a summary per input. Every input is reported; one that
// cannot be read is named with its reason on standard error and makes the
// exit status 1.
#include <algorithm>
#include <memory>
#include <string>

#include "Digest.h"
#include "JoinTelling.h"
#include "Messages.h"
#include "SharedOptions.h"
#include "Subcommand.h"
#include "Writer.h"

namespace kelvara_tool {

namespace {

// The parser writes into these members while it reads the command line, so an Info has to stay at
// one address from Declare until the run.
struct Info {
    bool json = false, hash = false, join = false;
    SharedOptions options;
};

// Every input as one recording: one summary, with the files marked in it.
int RunJoined(const Info& info, const RecordingOptions& recordingOptions) {
    const SharedOptions& options = info.options;
    const JoinPlan plan = PlanJoin(ExpandFolders(options.inputs), recordingOptions);
    // True here makes the exit status 1 at the end, even though the join goes on with the inputs
    // that are left.
    bool failed = TellLeftOut(plan);
    // The empty case has to end here, because plan.order.front() is read further down.
    if (plan.order.empty()) {
        Tell("--join", "no input could be read");
        return kExitFailure;
    }
    Summary summary(options.jumpSeconds);
    const JoinedResult joined =
        ReadJoined(plan, recordingOptions, [&](const FrameFacts& f, int32_t, size_t) { summary.Add(f); });
    // A refused join ends with the usage status before the writer exists, so no summary is begun.
    if (joined.Refused()) {
        Tell(joined.refusal);
        return kExitUsage;
    }
    // The call stands first so that it runs even when failed is already true; the other way round,
    // || would skip it and its messages.
    failed = TellFailedParts(joined) || failed;
    summary.Finish(JoinedName(joined), joined.Read(), LastTail(joined), joined.parts.front().recording.aviHandler);
    nlohmann::ordered_json document = summary.Document();
    document["files"] = PartsDocument(plan, joined, plan.order.front().timeBase);
    // The count is 1 however many files were joined, since they make one document.
    SummaryWriter writer(info.json ? Form::Json : Form::Text, 1);
    writer.Write(document);
    writer.Finish();
    return failed ? kExitFailure : kExitSuccess;
}

int Run(const Info& info) {
    const SharedOptions& options = info.options;
    int status = kExitSuccess;
    // Checked before any input is opened, so a build without digests ends the whole run instead of
    // failing input by input.
    if (info.hash && !DigestAvailable()) {
        Tell("--hash", "this build of kelvara has no digest library");
        return kExitUsage;
    }
    RecordingOptions recordingOptions = options.recording;
    if (info.hash) recordingOptions.inputDigest = DigestKind::Sha256;
    if (info.join) return RunJoined(info, recordingOptions);
    // The writer is told the number of inputs up front. Each pass of the loop keeps to it with
    // exactly one call, Write or WriteFailure.
    SummaryWriter writer(info.json ? Form::Json : Form::Text, options.inputs.size());
    for (const std::string& name : options.inputs) {
        Summary summary(options.jumpSeconds);
        Recording recording;
        std::string error;
        // A failure does not end the loop. The status only ever rises, so a lesser failure later
        // on cannot hide a graver one.
        if (!SummarizeRecording(name, recordingOptions, summary, recording, error)) {
            // A channel the input does not hold outweighs an input that
            // cannot be read.
            status = std::max(status, FailureExitStatus(recording));
            Tell(InputLabel(name), error);
            writer.WriteFailure(name, error);
            continue;
        }
        TellHints(name, recording);
        nlohmann::ordered_json document = summary.Document();
        if (info.hash) document["sha256"] = DigestOrNull(recording);
        writer.Write(document);
    }
    writer.Finish();
    return status;
}

RunSubcommand Declare(CLI::App& command) {
    // CLI11 keeps references to the members bound below and fills them after Declare has returned.
    // The returned function shares ownership, which keeps them alive until the run.
    auto info = std::make_shared<Info>();
    info->options.AddInputs(command);
    command.add_flag("--json", info->json, "one JSON object; for several inputs one JSON array of them");
    command.add_flag("--hash", info->hash, "the SHA-256 of each input, computed as it is read");
    command.add_flag("--join", info->join, kJoinHelp);
    info->options.AddJump(command);
    info->options.AddReading(command);
    return ResolveThenRun(info, Run);
}

}  // namespace

// A const at namespace scope is private to its source file by default; the extern declaration in
// Subcommand.h is what lets main's table link to it.
const Subcommand kInfoCommand{"info", "a summary of each input, with its integrity findings", Declare};

}  // namespace kelvara_tool
