// `kelvara convert`: the command line of the converter. The conversion itself
// runs in the converter module, which only this subcommand loads.
#include <memory>
#include <string>
#include <vector>

#include "ChannelList.h"
#include "ChannelOutputs.h"
#include "ConvertModule.h"
#include "Messages.h"
#include "SharedOptions.h"
#include "Subcommand.h"

#ifndef KELVARA_VERSION
// Fallback for builds that do not define the macro; Run copies the value into the request's
// toolVersion.
#define KELVARA_VERSION "unknown"
#endif

namespace kelvara_tool {

namespace {

// Turns the parsed command line into a ConvertRequest and hands it to RunConverterModule, whose
// result becomes the exit status. Declare binds each option to a field here, ResolveThenRun
// receives the filled object together with Run, and Run only copies fields across. Option
// conflicts are settled during parsing, so Run checks nothing again.
struct Convert {
    // The inputs, then the output.
    std::vector<std::string> files;
    std::string format;
    std::string manifest;
    bool noAudio = false, allChannels = false, tracks = false;
    bool follow = false;
    double followIdle = 10;
    SharedOptions options;
};

int Run(const Convert& convert) {
    const SharedOptions& options = convert.options;
    ConvertRequest request;
    // The last file is the output: a.dav b.dav out.mp4 gives two inputs and out.mp4. Stepping back
    // from end() needs a non-empty list, which the minimum of two files set in Declare guarantees.
    request.inputs.assign(convert.files.begin(), convert.files.end() - 1);
    request.output = convert.files.back();
    request.recording = options.recording;
    // followIdle holds 10 even when --follow is absent, so it is copied only with the flag;
    // otherwise the reading options stay as they were parsed.
    if (convert.follow) request.recording.read.followIdleSeconds = convert.followIdle;
    request.allChannels = convert.allChannels;
    request.tracks = convert.tracks;
    request.format = convert.format;
    request.from = options.from;
    request.to = options.to;
    request.noAudio = convert.noAudio;
    request.force = options.force;
    request.manifest = convert.manifest;
    request.toolVersion = KELVARA_VERSION;
    return RunConverterModule(request);
}

RunSubcommand Declare(CLI::App& command) {
    // Shared ownership, because the parser keeps references to these fields and fills them after
    // Declare has returned.
    auto convert = std::make_shared<Convert>();
    command
        .add_option("files", convert->files,
                    "INPUT... OUTPUT: one input (- for standard input), or several files or folders joined as one "
                    "recording in recording-time order; then the output file (.mp4, .mkv or .mov), or - for "
                    "standard output; a pipe or device is written in place (MP4 and MOV then as fragments)")
        ->required()
        ->expected(2, -1);
    command.add_option("--format", convert->format, "container: mp4, mkv or mov (default: from OUTPUT's extension)");
    convert->options.AddTimeWindow(command);
    command.add_flag("--no-audio", convert->noAudio, "leave the audio out");
    auto* follow = command.add_flag(
        "--follow", convert->follow,
        "INPUT is still being written: read on as it grows. Such an input, or a stream piped into standard input, "
        "is written to OUTPUT under its own name as it comes (Matroska, or MP4/MOV as fragments), so that a "
        "conversion cut off leaves a file that plays up to its last fragment");
    // Zero and negative values are refused while parsing, and so is this option without --follow.
    command
        .add_option("--follow-idle", convert->followIdle,
                    "with --follow: the end is where INPUT has not grown for this many seconds")
        ->capture_default_str()
        ->check(CLI::PositiveNumber)
        ->needs(follow);
    convert->options.AddForce(command);
    convert->options.AddReading(command);
    // excludes looks the other option up by name, so --channel must already be declared when this
    // line runs.
    command.add_flag("--all-channels", convert->allChannels, kChannelPatternHelp)->excludes("--channel");
    // Declared after --all-channels for the same reason. Together the exclusions let at most one
    // of --channel, --all-channels and --tracks through.
    command
        .add_flag("--tracks", convert->tracks,
                  "with Matroska: every camera into the one OUTPUT, each as its own video track (titled "
                  "\"channel N\") with its audio")
        ->excludes("--channel")
        ->excludes("--all-channels");
    command.add_option("--manifest", convert->manifest,
                       "write FILE.json: the tool's version and options, each input's size and SHA-256, each "
                       "output's, and for every packet written its input, frame offset and lengths");
    command.footer(std::string(kSeveralCamerasHelp) +
                   " With Matroska, --tracks puts every camera into the one output instead. Inputs joined: frames two "
                   "inputs share are written once, gaps between them stay as time, "
                   "a clock that goes back starts a new run; an input that cannot be read is named and left out "
                   "(exit status 1 at the end).\n\n" +
                   kExitStatusHelp);
    return ResolveThenRun(convert, Run);
}

}  // namespace

const Subcommand kConvertCommand{"convert", "write the recording as an MP4, Matroska or QuickTime file", Declare};

}  // namespace kelvara_tool
