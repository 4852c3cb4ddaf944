// `kelvara info`: a summary per input. Every input is reported; one that
// cannot be read is named with its reason on standard error and makes the
// exit status 1.
#include <memory>
#include <string>

#include "Digest.h"
#include "Messages.h"
#include "SharedOptions.h"
#include "Subcommand.h"
#include "Writer.h"

namespace kelvara_tool {

namespace {

struct Info {
    bool json = false, hash = false;
    SharedOptions options;
};

int Run(const Info& info) {
    const SharedOptions& options = info.options;
    bool failed = false;
    if (info.hash && !DigestAvailable()) {
        Tell("--hash", "this build of kelvara has no digest library");
        return kExitUsage;
    }
    RecordingOptions recordingOptions = options.recording;
    if (info.hash) recordingOptions.inputDigest = DigestKind::Sha256;
    SummaryWriter writer(info.json ? Form::Json : Form::Text, options.inputs.size());
    for (const std::string& name : options.inputs) {
        Summary summary(options.jumpSeconds);
        Recording recording;
        std::string error;
        if (!SummarizeRecording(name, recordingOptions, summary, recording, error)) {
            failed = true;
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
    return failed ? kExitFailure : kExitSuccess;
}

RunSubcommand Declare(CLI::App& command) {
    auto info = std::make_shared<Info>();
    info->options.AddInputs(command);
    command.add_flag("--json", info->json, "one JSON object; for several inputs one JSON array of them");
    command.add_flag("--hash", info->hash, "the SHA-256 of each input, computed as it is read");
    info->options.AddJump(command);
    info->options.AddReading(command);
    return ResolveThenRun(info, Run);
}

}  // namespace

const Subcommand kInfoCommand{"info", "a summary of each input, with its integrity findings", Declare};

}  // namespace kelvara_tool
