// kelvara: shows what a recorded or live audio and video stream holds, checks
// it for damage and takes the video and audio out, reading it through the
// engine's frame reader.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <CLI/CLI.hpp>

#include "Commands.h"
#include "Platform.h"
#include "ConvertRequest.h"
#include "ReportCommand.h"

#ifndef KELVARA_VERSION
#define KELVARA_VERSION "unknown"
#endif

using namespace kelvara_tool;

namespace {

const char* const kExitStatuses =
    "Exit status: 0 success; 1 an input could not be read, is empty or holds no stream the library recognises "
    "(every other input is still reported), or an output could not be written; 2 a wrong command line, or an "
    "output that would overwrite an input.";

struct CommonOptions {
    std::string chunk = "64K";
    std::string reading = "complete";
    bool startCode = false;
    int32_t variant = 0;
    bool noProgress = false;
    std::optional<int32_t> channel;
};

void AddCommonOptions(CLI::App* command, CommonOptions& options) {
    command->add_option("--chunk", options.chunk, "bytes fed to the library at a time, e.g. 1, 4096, 64K, 1M")
        ->capture_default_str();
    command
        ->add_option("--reading", options.reading,
                     "complete: every intact frame, the same in every chunking; immediate: each frame decided as "
                     "soon as its bytes are in hand, as the library's exported handle reads")
        ->capture_default_str()
        ->check(CLI::IsMember({"complete", "immediate"}));
    command->add_flag("--startcode", options.startCode, "the input is a start-code stream: do not detect the format");
    command->add_option("--variant", options.variant, "start-code variant (0 or 1)")
        ->capture_default_str()
        ->check(CLI::IsMember({0, 1}));
    command->add_option("--channel", options.channel, "keep the frames of this channel (camera) alone")
        ->check(CLI::Range(0, 255));
    command->add_flag("--no-progress", options.noProgress, "no progress line on standard error");
    command->footer(kExitStatuses);
}

// "64K" and "1M" count KiB and MiB; a plain number counts bytes.
bool ParseSize(const std::string& text, size_t& size) {
    if (text.empty()) return false;
    size_t digits = 0;
    unsigned long long value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        value = value * 10 + unsigned(text[digits] - '0');
        if (value > (1ull << 32)) return false;
        ++digits;
    }
    if (digits == 0) return false;
    const std::string suffix = text.substr(digits);
    if (suffix == "K" || suffix == "k")
        value <<= 10;
    else if (suffix == "M" || suffix == "m")
        value <<= 20;
    else if (!suffix.empty())
        return false;
    if (value == 0 || value > (256ull << 20)) return false;
    size = size_t(value);
    return true;
}

bool ToRecordingOptions(const CommonOptions& common, RecordingOptions& recording) {
    ReadOptions& read = recording.read;
    if (!ParseSize(common.chunk, read.chunkSize)) {
        Tell("--chunk", "'" + common.chunk + "' is not a size from 1 byte to 256M");
        return false;
    }
    read.mode = common.reading == "immediate" ? ReadingMode::kImmediate : ReadingMode::kComplete;
    read.startCode = common.startCode;
    read.variant = common.variant;
    read.progress = !common.noProgress && StderrIsTerminal();
    recording.channel = common.channel;
    return true;
}

bool ParseWindow(const std::string& fromText, const std::string& toText, std::optional<TimePoint>& from,
                 std::optional<TimePoint>& to) {
    std::string error;
    if (kelvara_tool::ParseWindow("--from", fromText, "--to", toText, from, to, error)) return true;
    Tell(error);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Shows what an audio and video stream holds (DHAV, JFAV, start-code or AVI), checks it for damage "
        "and takes the video and audio out, or converts it to a standard playable file.",
        "kelvara"};
    app.require_subcommand(1);
    // Options are spelled the same on every system: on Windows a path such as
    // /tmp/x.mp4 is a path, not an option.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", std::string("kelvara ") + KELVARA_VERSION);
    app.footer(kExitStatuses);

    CommonOptions framesCommon, infoCommon, extractCommon, convertCommon;
    FramesRequest frames;
    InfoRequest info;
    ExtractRequest extract;
    bool framesJson = false, framesCsv = false;
    std::string framesFrom, framesTo, extractFrom, extractTo, zone = "UTC";

    const char* fromHelp =
        "first recording time (ISO 8601, e.g. 2024-05-10T12:30:45.5; for AVI an offset such as 90 "
        "or 00:01:30)";
    const char* toHelp = "last recording time, inclusive of the unit it names (same forms as --from)";
    CLI::App* framesCmd = app.add_subcommand("frames", "one row per frame record");
    framesCmd->add_option("input", frames.input, "file, or - for standard input")->required();
    auto* jsonFlag = framesCmd->add_flag("--json", framesJson, "JSON Lines: one JSON object per record and line");
    framesCmd->add_flag("--csv", framesCsv, "comma-separated values with a header row")->excludes(jsonFlag);
    framesCmd->add_flag("--keyframes", frames.recording.read.keyFramesOnly, "key frames only");
    framesCmd->add_option("--from", framesFrom, fromHelp);
    framesCmd->add_option("--to", framesTo, toHelp);
    framesCmd
        ->add_option("--tz", zone, "zone of the recorder's clock for the timestamp column: UTC, +02:00 or a zone name")
        ->capture_default_str();
    AddCommonOptions(framesCmd, framesCommon);

    CLI::App* infoCmd = app.add_subcommand("info", "a summary of each input, with its integrity findings");
    infoCmd->add_option("inputs", info.inputs, "files, or - for standard input")->required();
    infoCmd->add_flag("--json", info.json, "one JSON object; for several inputs one JSON array of them");
    infoCmd->add_option("--jump", info.jumpSeconds, "report recording-time jumps of more than this many seconds")
        ->capture_default_str()
        ->check(CLI::Validator(
            [](std::string& text) {
                char* end = nullptr;
                const double seconds = std::strtod(text.c_str(), &end);
                const bool ok = end != text.c_str() && *end == '\0' && seconds >= 0 && seconds <= 1e9;
                return ok ? std::string() : "'" + text + "' is not a number of seconds from 0 to 1000000000";
            },
            "SECONDS"));
    AddCommonOptions(infoCmd, infoCommon);

    CLI::App* extractCmd = app.add_subcommand("extract", "write the video and audio payloads to files");
    extractCmd->add_option("input", extract.input, "file, or - for standard input")->required();
    extractCmd->add_option("--video", extract.videoOut,
                           "elementary video stream of the kept video frames (- for standard output)");
    extractCmd->add_option("--audio", extract.audioOut, "raw audio of the kept audio frames (- for standard output)");
    extractCmd->add_option("--from", extractFrom, std::string(fromHelp) + "; the video starts at the first key frame");
    extractCmd->add_option("--to", extractTo, toHelp);
    AddCommonOptions(extractCmd, extractCommon);

    CommonOptions reportCommon;
    ReportRequest report;
    CLI::App* reportCmd = app.add_subcommand("report", "one HTML page showing the integrity of each input");
    reportCmd->add_option("inputs", report.inputs, "files, or - for standard input")->required();
    reportCmd->add_option("-o,--output", report.output, "the page to write")->required();
    reportCmd->add_option("--jump", report.jumpSeconds, "report recording-time jumps of more than this many seconds")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    AddCommonOptions(reportCmd, reportCommon);
    ConvertRequest convert;
    std::string convertFrom, convertTo;
    CLI::App* convertCmd = app.add_subcommand("convert", "write the recording as an MP4, Matroska or QuickTime file");
    convertCmd->add_option("input", convert.input, "file, or - for standard input")->required();
    convertCmd->add_option("output", convert.output, "file (.mp4, .mkv or .mov), or - for standard output")->required();
    convertCmd->add_option("--format", convert.format, "container: mp4, mkv or mov (default: from OUTPUT's extension)");
    convertCmd->add_option("--from", convertFrom, fromHelp);
    convertCmd->add_option("--to", convertTo, toHelp);
    convertCmd->add_flag("--no-audio", convert.noAudio, "leave the audio out");
    convertCmd->add_flag("--force", convert.force, "overwrite OUTPUT if it exists");
    AddCommonOptions(convertCmd, convertCommon);

    // A first word that is no option and no subcommand is named as such.
    if (argc > 1 && argv[1][0] != '-') {
        std::string known;
        bool found = false;
        for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
            known += (known.empty() ? "" : ", ") + command->get_name();
            found = found || command->get_name() == argv[1];
        }
        if (!found) {
            Tell("'" + std::string(argv[1]) + "' is not a subcommand (" + known + "); see kelvara --help");
            return kExitUsage;
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : kExitUsage;
    }

    if (framesCmd->parsed()) {
        if (!ToRecordingOptions(framesCommon, frames.recording) ||
            !ParseWindow(framesFrom, framesTo, frames.from, frames.to))
            return kExitUsage;
        const auto parsedZone = TimeZone::Parse(zone);
        if (!parsedZone) {
            Tell("--tz", TimeZone::Refusal(zone));
            return kExitUsage;
        }
        frames.zone = *parsedZone;
        frames.format = framesJson ? Form::Json : framesCsv ? Form::Csv : Form::Text;
        return RunFrames(frames);
    }
    if (infoCmd->parsed()) {
        if (!ToRecordingOptions(infoCommon, info.recording)) return kExitUsage;
        return RunInfo(info);
    }
    if (reportCmd->parsed()) {
        if (!ToRecordingOptions(reportCommon, report.recording)) return kExitUsage;
        return RunReport(report);
    }
    if (convertCmd->parsed()) {
        if (!ToRecordingOptions(convertCommon, convert.recording) ||
            !ParseWindow(convertFrom, convertTo, convert.from, convert.to))
            return kExitUsage;
        return RunConvert(convert);
    }
    if (!ToRecordingOptions(extractCommon, extract.recording) ||
        !ParseWindow(extractFrom, extractTo, extract.from, extract.to))
        return kExitUsage;
    if (extract.videoOut.empty() && extract.audioOut.empty()) {
        Tell("extract", "give --video OUT, --audio OUT or both");
        return kExitUsage;
    }
    return RunExtract(extract);
}
