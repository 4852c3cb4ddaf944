// `kelvara frames`: one row per record, in text, CSV or JSON Lines.
#include <memory>
#include <string>

#include "Digest.h"
#include "FrameRow.h"
#include "Messages.h"
#include "SharedOptions.h"
#include "Subcommand.h"
#include "Writer.h"

namespace kelvara_tool {

namespace {

// Prints the records of one recording as rows. Declare binds the options to this struct and passes
// it on with Run; Run then reads the recording through a sink that filters each record by time,
// builds its row and writes it at once, so rows are not collected here first.
struct Frames {
    bool json = false, csv = false, keyFramesOnly = false;
    std::string hash;  // "md5" or "sha256": each kept frame's payload digest
    SharedOptions options;
};

int Run(const Frames& frames) {
    const SharedOptions& options = frames.options;
    RecordingOptions recording = options.recording;
    // Set on the local copy, since the parsed options are const here.
    recording.read.keyFramesOnly = frames.keyFramesOnly;
    TimeWindow window(options.from, options.to);
    const std::optional<DigestKind> hash = DigestKindNamed(frames.hash);
    // Checked before reading starts, so a build without digests ends with a usage error and no
    // rows.
    if (hash && !DigestAvailable()) {
        Tell("--hash", "this build of kelvara has no digest library");
        return kExitUsage;
    }
    // JSON would win if both flags were set, but Declare makes them exclude each other; with
    // neither, the rows are text.
    RowWriter writer(frames.json ? Form::Json : frames.csv ? Form::Csv : Form::Text);
    // The extra column is announced before the first row is written.
    if (hash) writer.AddColumn(kDataHashColumn);
    auto sink = [&](const FrameFacts& facts, int32_t) {
        // Records outside the window leave here, before the cost of building a row or hashing a
        // payload.
        if (!window.Admits(facts)) return;
        nlohmann::ordered_json row = FrameRow(facts, options.zone);
        if (hash) AddDataHash(row, facts, *hash);
        writer.Write(row);
    };
    Recording read;
    std::string error;
    // A failure can come after the sink has already written rows; Finish is then skipped and the
    // exit status is derived from what was read.
    if (!ReadRecording(options.input, recording, sink, read, error)) {
        Tell(InputLabel(options.input), error);
        return FailureExitStatus(read);
    }
    writer.Finish();
    TellHints(options.input, read);
    return kExitSuccess;
}

RunSubcommand Declare(CLI::App& command) {
    auto frames = std::make_shared<Frames>();
    frames->options.AddInput(command);
    auto* json = command.add_flag("--json", frames->json, "JSON Lines: one JSON object per record and line");
    command.add_flag("--csv", frames->csv, "comma-separated values with a header row")->excludes(json);
    command.add_flag("--keyframes", frames->keyFramesOnly, "key frames only");
    command
        .add_option("--hash", frames->hash,
                    "each kept frame's payload digest as data_hash, written as ffprobe's -show_data_hash writes it "
                    "(SHA256:hex)")
        ->check(CLI::IsMember({"md5", "sha256"}));
    frames->options.AddTimeWindow(command);
    frames->options.AddZone(command);
    frames->options.AddReading(command);
    return ResolveThenRun(frames, Run);
}

}  // namespace

const Subcommand kFramesCommand{"frames", "one row per frame record", Declare};

}  // namespace kelvara_tool
