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
    SharedOptions options;
};

int Run(const Convert& convert) {
    const SharedOptions& options = convert.options;
    ConvertRequest request;
    request.input = options.input;
    request.output = convert.output;
    request.recording = options.recording;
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
    command.add_option("output", convert->output, "file (.mp4, .mkv or .mov), or - for standard output")->required();
    command.add_option("--format", convert->format, "container: mp4, mkv or mov (default: from OUTPUT's extension)");
    convert->options.AddTimeWindow(command);
    command.add_flag("--no-audio", convert->noAudio, "leave the audio out");
    convert->options.AddForce(command);
    convert->options.AddReading(command);
    return ResolveThenRun(convert, Run);
}

}  // namespace

const Subcommand kConvertCommand{"convert", "write the recording as an MP4, Matroska or QuickTime file", Declare};

}  // namespace kelvara_tool
