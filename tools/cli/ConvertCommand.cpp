// `kelvara convert`: the command line of the converter. The conversion itself
// runs in the converter module, which only this subcommand loads.
#include <memory>
#include <string>

#include "ConvertModule.h"
#include "Messages.h"
#include "SharedOptions.h"
#include "Subcommand.h"

namespace kelvara_tool {

namespace {

struct Convert {
    std::string output;
    std::string format;
    bool noAudio = false;
    bool follow = false;
    double followIdle = 10;
    SharedOptions options;
};

int Run(const Convert& convert) {
    const SharedOptions& options = convert.options;
    ConvertRequest request;
    request.input = options.input;
    request.output = convert.output;
    request.recording = options.recording;
    if (convert.follow) request.recording.read.followIdleSeconds = convert.followIdle;
    request.format = convert.format;
    request.from = options.from;
    request.to = options.to;
    request.noAudio = convert.noAudio;
    request.force = options.force;
    return RunConverterModule(request);
}

RunSubcommand Declare(CLI::App& command) {
    auto convert = std::make_shared<Convert>();
    convert->options.AddInput(command);
    command
        .add_option("output", convert->output,
                    "file (.mp4, .mkv or .mov); - for standard output; a pipe or device is written in place "
                    "(MP4 and MOV then as fragments)")
        ->required();
    command.add_option("--format", convert->format, "container: mp4, mkv or mov (default: from OUTPUT's extension)");
    convert->options.AddTimeWindow(command);
    command.add_flag("--no-audio", convert->noAudio, "leave the audio out");
    auto* follow = command.add_flag(
        "--follow", convert->follow,
        "INPUT is still being written: read on as it grows. Such an input, or a stream piped into standard input, "
        "is written to OUTPUT under its own name as it comes (Matroska, or MP4/MOV as fragments), so that a "
        "conversion cut off leaves a file that plays up to its last fragment");
    command
        .add_option("--follow-idle", convert->followIdle,
                    "with --follow: the end is where INPUT has not grown for this many seconds")
        ->capture_default_str()
        ->check(CLI::PositiveNumber)
        ->needs(follow);
    convert->options.AddForce(command);
    convert->options.AddReading(command);
    return ResolveThenRun(convert, Run);
}

}  // namespace

const Subcommand kConvertCommand{"convert", "write the recording as an MP4, Matroska or QuickTime file", Declare};

}  // namespace kelvara_tool
