// kelvara: shows what a recorded or live audio and video stream holds, checks
// it for damage and takes the video and audio out, through the library's
// public interface alone.
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "Commands.h"
#include "Platform.h"
#include "convert/ConvertRequest.h"

using namespace kelvara_tool;

namespace {

struct CommonOptions {
    // Kept as text until ToReadOptions parses it, so a bad size gets the tool's own message.
    std::string chunk = "64K";
    bool startCode = false;
    int32_t variant = 0;
    bool noProgress = false;
};

// CLI11 keeps references to these fields and fills them during parse, so options must outlive it.
// capture_default_str records the value held now, so defaults have to be in place before this
// call.
void AddCommonOptions(CLI::App* command, CommonOptions& options) {
    command->add_option("--chunk", options.chunk, "bytes fed to the library at a time, e.g. 1, 4096, 64K, 1M")
        ->capture_default_str();
    command->add_flag("--startcode", options.startCode, "the input is a start-code stream: do not detect the format");
    command->add_option("--variant", options.variant, "start-code variant (0 or 1)")->capture_default_str();
    command->add_flag("--no-progress", options.noProgress, "no progress line on standard error");
}

// "64K" and "1M" count KiB and MiB; a plain number counts bytes.
bool ParseSize(const std::string& text, size_t& size) {
    if (text.empty()) return false;
    size_t digits = 0;
    unsigned long long value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        value = value * 10 + unsigned(text[digits] - '0');
        // Testing after every digit keeps value at 2^32 or less going into the next round, so
        // neither the multiplication nor the later shift by 20 can overflow 64 bits, however long
        // the text.
        if (value > (1ull << 32)) return false;
        ++digits;
    }
    if (digits == 0) return false;
    const std::string suffix = text.substr(digits);
    // The whole rest must be the suffix: 64K gives 64 << 10 = 65536, while 64KB is refused.
    if (suffix == "K" || suffix == "k")
        value <<= 10;
    else if (suffix == "M" || suffix == "m")
        value <<= 20;
    else if (!suffix.empty())
        return false;
    // The limits hold for the bytes after scaling: 256M is exactly the largest accepted, and
    // 300000K, 307200000 bytes, is too much. size is untouched on refusal.
    if (value == 0 || value > (256ull << 20)) return false;
    size = size_t(value);
    return true;
}

// Leaves the other fields of read as they are, among them keyFramesOnly, which the frames command
// has by then set straight from its flag.
bool ToReadOptions(const CommonOptions& common, ReadOptions& read) {
    if (!ParseSize(common.chunk, read.chunkSize)) {
        std::fprintf(stderr, "kelvara: --chunk: '%s' is not a size from 1 byte to 256M\n", common.chunk.c_str());
        return false;
    }
    read.startCode = common.startCode;
    read.variant = common.variant;
    // A redirected standard error gets no progress line even without --no-progress.
    read.progress = !common.noProgress && StderrIsTerminal();
    return true;
}

bool ParseTime(const char* option, const std::string& text, bool end, std::optional<CivilMillis>& out) {
    // An option not given leaves out unset and counts as success.
    if (text.empty()) return true;
    const auto range = ParseIsoTime(text);
    if (!range) {
        std::fprintf(stderr, "kelvara: %s: '%s' is not a date and time like 2024-05-10T12:30:45\n", option,
                     text.c_str());
        return false;
    }
    // The text stands for a span of time: the lower limit takes its begin and the upper its end,
    // so that --to includes the moment it names.
    out = end ? range->end : range->begin;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Shows what an audio and video stream holds (DHAV, JFAV, start-code or AVI), checks it for damage "
        "and takes the video and audio out, or converts it to a standard playable file.",
        "kelvara"};
    // Exactly one subcommand gets through parse, which the last branch of main relies on.
    app.require_subcommand(1);

    // Each subcommand binds its own set, because the same option names are registered once per
    // subcommand.
    CommonOptions framesCommon, infoCommon, extractCommon, convertCommon;
    FramesRequest frames;
    InfoRequest info;
    ExtractRequest extract;
    bool framesJson = false, framesCsv = false;
    std::string framesFrom, framesTo, extractFrom, extractTo;

    CLI::App* framesCmd = app.add_subcommand("frames", "one row per frame record");
    framesCmd->add_option("input", frames.input, "file, or - for standard input")->required();
    auto* jsonFlag = framesCmd->add_flag("--json", framesJson, "JSON Lines, one object per record");
    // excludes makes parse fail when both flags are given, so the order of the tests that pick
    // frames.format decides nothing.
    framesCmd->add_flag("--csv", framesCsv, "comma-separated values with a header row")->excludes(jsonFlag);
    framesCmd->add_flag("--keyframes", frames.read.keyFramesOnly, "key frames only");
    framesCmd->add_option("--from", framesFrom, "first recording time to show (ISO 8601)");
    framesCmd->add_option("--to", framesTo, "last recording time to show (ISO 8601, inclusive)");
    AddCommonOptions(framesCmd, framesCommon);

    CLI::App* infoCmd = app.add_subcommand("info", "a summary of each input, with its integrity findings");
    infoCmd->add_option("inputs", info.inputs, "files, or - for standard input")->required();
    infoCmd->add_flag("--json", info.json, "one JSON object per input");
    infoCmd->add_option("--jump", info.jumpSeconds, "report recording-time jumps of more than this many seconds")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    AddCommonOptions(infoCmd, infoCommon);

    CLI::App* extractCmd = app.add_subcommand("extract", "write the video and audio payloads to files");
    extractCmd->add_option("input", extract.input, "file, or - for standard input")->required();
    extractCmd->add_option("--video", extract.videoOut, "elementary video stream of the kept video frames");
    extractCmd->add_option("--audio", extract.audioOut, "raw audio of the kept audio frames");
    extractCmd->add_option("--from", extractFrom, "first recording time to extract (ISO 8601)");
    extractCmd->add_option("--to", extractTo, "last recording time to extract (ISO 8601, inclusive)");
    AddCommonOptions(extractCmd, extractCommon);

    ConvertRequest convert;
    std::string convertFrom, convertTo;
    // -1 stands for an option not given; the range check below applies to typed values, so it
    // cannot come from the command line.
    int convertChannel = -1;
    CLI::App* convertCmd = app.add_subcommand("convert", "write the recording as an MP4, Matroska or QuickTime file");
    convertCmd->add_option("input", convert.input, "file, or - for standard input")->required();
    convertCmd->add_option("output", convert.output, "file (.mp4, .mkv or .mov), or - for standard output")->required();
    convertCmd->add_option("--format", convert.format, "container: mp4, mkv or mov (default: from OUTPUT's extension)");
    convertCmd->add_option("--from", convertFrom, "first recording time to convert (ISO 8601)");
    convertCmd->add_option("--to", convertTo, "last recording time to convert (ISO 8601, inclusive)");
    convertCmd->add_option("--channel", convertChannel, "the camera channel to keep (default: the first one seen)")
        ->check(CLI::Range(0, 255));
    convertCmd->add_flag("--no-audio", convert.noAudio, "leave the audio out");
    convertCmd->add_flag("--force", convert.force, "overwrite OUTPUT if it exists");
    AddCommonOptions(convertCmd, convertCommon);

    // A request for help arrives as a ParseError too. app.exit prints the text and returns 0 for
    // it; its various codes for real errors are folded into kExitUsage.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : kExitUsage;
    }

    if (framesCmd->parsed()) {
        // The || stops at the first option that fails, so one message is printed and no input has
        // been opened yet.
        if (!ToReadOptions(framesCommon, frames.read) || !ParseTime("--from", framesFrom, false, frames.from) ||
            !ParseTime("--to", framesTo, true, frames.to))
            return kExitUsage;
        frames.format = framesJson ? RowFormat::Json : framesCsv ? RowFormat::Csv : RowFormat::Text;
        return RunFrames(frames);
    }
    if (infoCmd->parsed()) {
        if (!ToReadOptions(infoCommon, info.read)) return kExitUsage;
        return RunInfo(info);
    }
    if (convertCmd->parsed()) {
        if (!ToReadOptions(convertCommon, convert.read) || !ParseTime("--from", convertFrom, false, convert.from) ||
            !ParseTime("--to", convertTo, true, convert.to))
            return kExitUsage;
        if (convertChannel >= 0) convert.channel = convertChannel;
        return RunConvert(convert);
    }
    // No parsed() test is needed: with one subcommand required and three ruled out, this is
    // extract.
    if (!ToReadOptions(extractCommon, extract.read) || !ParseTime("--from", extractFrom, false, extract.from) ||
        !ParseTime("--to", extractTo, true, extract.to))
        return kExitUsage;
    // Checked before RunExtract, so a run that would write nothing ends as a usage error without
    // reading the input.
    if (extract.videoOut.empty() && extract.audioOut.empty()) {
        std::fprintf(stderr, "kelvara: extract: give --video OUT, --audio OUT or both\n");
        return kExitUsage;
    }
    return RunExtract(extract);
}
