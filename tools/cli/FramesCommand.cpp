// `kelvara frames`: one row per record, in text, CSV or JSON Lines.
#include <memory>
#include <string>

#include "FrameRow.h"
#include "Messages.h"
#include "SharedOptions.h"
#include "Subcommand.h"
#include "Writer.h"

namespace kelvara_tool {

namespace {

struct Frames {
    bool json = false, csv = false, keyFramesOnly = false;
    SharedOptions options;
};

int Run(const Frames& frames) {
    const SharedOptions& options = frames.options;
    RecordingOptions recording = options.recording;
    recording.read.keyFramesOnly = frames.keyFramesOnly;
    TimeWindow window(options.from, options.to);
    RowWriter writer(frames.json ? Form::Json : frames.csv ? Form::Csv : Form::Text);
    auto sink = [&](const FrameFacts& facts, int32_t) {
        if (window.Admits(facts)) writer.Write(FrameRow(facts, options.zone));
    };
    Recording read;
    std::string error;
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
    frames->options.AddTimeWindow(command);
    frames->options.AddZone(command);
    frames->options.AddReading(command);
    return ResolveThenRun(frames, Run);
}

}  // namespace

const Subcommand kFramesCommand{"frames", "one row per frame record", Declare};

}  // namespace kelvara_tool
