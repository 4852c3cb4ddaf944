/*
 * Binds command-line options to members, then turns the parsed text into the values that the
 * subcommands use. The Add methods only register; CLI11 fills the members during parsing, so
 * Resolve has to run after that and before recording, from, to or zone is read. A group that was
 * not added keeps its defaults, which Resolve handles like given values. Choices and ranges are
 * checked by CLI11 while parsing, chunk size, time window and zone by Resolve.
 */
#include "SharedOptions.h"

#include "Messages.h"
#include "Platform.h"

namespace kelvara_tool {

namespace {

// For a CLI11 validator an empty string means accepted and any other text is the error shown. The
// number parsed here is dropped; CLI11 converts the text into jumpSeconds itself.
std::string CheckSeconds(std::string& text) {
    double seconds = 0;
    return ParseJumpSeconds(text, seconds) ? std::string() : JumpSecondsRefusal(text);
}

}  // namespace

void SharedOptions::AddInput(CLI::App& command) {
    command.add_option("input", input, "file, or - for standard input")->required();
}

void SharedOptions::AddInputs(CLI::App& command) {
    command.add_option("inputs", inputs, "files, or - for standard input")->required();
}

void SharedOptions::AddTimeWindow(CLI::App& command, const std::string& fromNote) {
    command.add_option("--from", fromText_,
                       "first recording time (ISO 8601, e.g. 2024-05-10T12:30:45.5; for AVI an offset such as 90 "
                       "or 00:01:30)" +
                           fromNote);
    command.add_option("--to", toText_, "last recording time, inclusive of the unit it names (same forms as --from)");
}

void SharedOptions::AddZone(CLI::App& command) {
    command
        .add_option("--tz", zoneText_,
                    "zone of the recorder's clock for the timestamp column: UTC, +02:00 or a zone name")
        ->capture_default_str();
}

void SharedOptions::AddJump(CLI::App& command) {
    command.add_option("--jump", jumpSeconds, "report recording-time jumps of more than this many seconds")
        ->capture_default_str()
        ->check(CLI::Validator(CheckSeconds, "SECONDS"));
}

void SharedOptions::AddForce(CLI::App& command) {
    command.add_flag("--force", force, "replace an output file that exists (without it, none is changed)");
}

void SharedOptions::AddReading(CLI::App& command) {
    chunkOption_ = command.add_option("--chunk", chunk_, "bytes fed to the library at a time, e.g. 1, 4096, 64K, 1M")
                       ->capture_default_str();
    command
        .add_option("--reading", reading_,
                    "complete: every intact frame, the same in every chunking; immediate: each frame decided as "
                    "soon as its bytes are in hand, as the library's exported handle reads")
        ->capture_default_str()
        ->check(CLI::IsMember({"complete", "immediate"}));
    command.add_flag("--startcode", startCode_, "the input is a start-code stream: do not detect the format");
    command.add_option("--variant", variant_, "start-code variant (0 or 1)")
        ->capture_default_str()
        ->check(CLI::IsMember({0, 1}));
    // Stays empty when the option is not given, which keeps that case apart from channel 0.
    command.add_option("--channel", channel_, "keep the frames of this channel (camera) alone")
        ->check(CLI::Range(0, 255));
    command.add_flag("--no-progress", noProgress_, "no progress line on standard error");
}

bool SharedOptions::Resolve() {
    ReadOptions& read = recording.read;
    if (!ParseChunkSize(chunk_, read.chunkSize)) {
        Tell("--chunk", ChunkSizeRefusal(chunk_));
        return false;
    }
    // Counts uses, not values: "--chunk 64K" is asked for although it equals the default. The
    // pointer is null when AddReading was not called.
    read.chunkAskedFor = chunkOption_ != nullptr && chunkOption_->count() > 0;
    // The parser lets only the two names through, so anything but "immediate" is "complete".
    read.mode = reading_ == "immediate" ? ReadingMode::kImmediate : ReadingMode::kComplete;
    read.startCode = startCode_;
    read.variant = variant_;
    // Needs a terminal as well, so that redirected standard error gets no progress line.
    read.progress = !noProgress_ && StderrIsTerminal();
    recording.channel = channel_;
    std::string error;
    if (!ParseWindow("--from", fromText_, "--to", toText_, from, to, error)) {
        Tell(error);
        return false;
    }
    // Has to follow ParseWindow, which fills from and to.
    recording.windowBase = WindowBase(from, to);
    const auto parsedZone = TimeZone::Parse(zoneText_);
    if (!parsedZone) {
        Tell("--tz", TimeZone::Refusal(zoneText_));
        return false;
    }
    // Reached only when nothing was refused. After a refusal recording may already be partly
    // filled, so the values must not be used.
    zone = *parsedZone;
    return true;
}

}  // namespace kelvara_tool
