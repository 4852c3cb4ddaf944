/*
 * Runs the tool's own reading, summary and row code for the package and turns its failures into
 * exceptions. For rows, MakeRowRequest first parses the window and zone texts into a request;
 * ForEachRow passes that to ForEachFrame and renders each admitted frame with FrameRow. SummaryOf
 * needs only the reading options and a jump threshold. Both readings end in Check, which throws
 * BadOption or ReadFailure, so a normal return means the reading succeeded.
 */
#include "ToolBridge.h"

#include <cerrno>

#include "FrameRow.h"
#include "Summary.h"

namespace kelvara_python {

namespace {

using namespace kelvara_tool;

ReadFailure::Kind KindOf(const Recording& recording, const std::string& error) {
    // Only an input that could not be opened fails with the reading's status
    // still Ok.
    switch (recording.read.status) {
        case ReadStatus::Ok:
            // A directory is told apart by the whole error text alone, so rewording that message
            // in the toolkit would turn IsDirectory into CannotOpen here.
            return error == "cannot open: is a directory" ? ReadFailure::Kind::IsDirectory
                                                          : ReadFailure::Kind::CannotOpen;
        case ReadStatus::Empty: return ReadFailure::Kind::Empty;
        case ReadStatus::NotRecognised: return ReadFailure::Kind::NotRecognised;
        case ReadStatus::ReadError: return ReadFailure::Kind::ReadError;
        case ReadStatus::NoMemory: return ReadFailure::Kind::NoMemory;
        case ReadStatus::Refused: break;  // raised as a refused option
    }
    return ReadFailure::Kind::ReadError;
}

}  // namespace

// Raises the failure of a reading as the tool words it.
// A time window of the other kind than the recording's is a refused option.
void Check(bool read, const std::string& name, const Recording& recording, const std::string& error, int number) {
    if (read) return;
    if (recording.read.status == ReadStatus::Refused || recording.channelRefused)
        throw BadOption(MessageLine(InputLabel(name), error));
    const ReadFailure::Kind kind = KindOf(recording, error);
    // Only CannotOpen carries the system's number; a directory or an empty input reports 0
    // whatever errno holds.
    throw ReadFailure(kind, kind == ReadFailure::Kind::CannotOpen ? number : 0, MessageLine(InputLabel(name), error));
}

RowRequest MakeRowRequest(const RecordingOptions& recording, const std::string& from, const std::string& to,
                          const std::string& zone) {
    RowRequest request;
    request.recording = recording;
    std::string error;
    if (!ParseWindow("from_", from, "to", to, request.from, request.to, error)) throw BadOption(MessageLine(error));
    // The base is worked out from the parsed bounds, so this has to follow ParseWindow.
    request.recording.windowBase = WindowBase(request.from, request.to);
    request.recording.windowOptions = "from_ and to";
    const auto parsedZone = TimeZone::Parse(zone);
    if (!parsedZone) throw BadOption(MessageLine("tz", TimeZone::Refusal(zone)));
    request.zone = *parsedZone;
    return request;
}

Json SummaryOf(const std::string& path, const std::string& name, const RecordingOptions& options, double jumpSeconds) {
    Summary summary(jumpSeconds);
    Recording recording;
    std::string error;
    // Cleared so that a failure to open cannot report a number left by an earlier call; errno is
    // then read as Check's argument, before Check builds any message.
    errno = 0;
    const bool read = SummarizeRecording(path, options, summary, recording, error);
    Check(read, name, recording, error, errno);
    Json json = summary.Document();
    // A file object is read through a pipe: the summary names what the caller
    // handed over.
    json["file"] = name;
    if (options.inputDigest) json["sha256"] = DigestOrNull(recording);
    return json;
}

void ForEachFrame(const std::string& path, const std::string& name, const RowRequest& request,
                  const std::function<void(const FrameFacts& facts)>& frame) {
    TimeWindow window(request.from, request.to);
    Recording recording;
    std::string error;
    errno = 0;
    const bool read = ReadRecording(
        path, request.recording,
        [&](const FrameFacts& facts, int32_t) {
            // Rows go out while the input is still being read, so a caller may already hold some
            // when Check throws for a failure further on.
            if (window.Admits(facts)) frame(facts);
        },
        recording, error);
    Check(read, name, recording, error, errno);
}

void ForEachRow(const std::string& path, const std::string& name, const RowRequest& request,
                const std::function<void(Json&& row)>& row) {
    ForEachFrame(path, name, request, [&](const FrameFacts& facts) { row(FrameRow(facts, request.zone)); });
}

}  // namespace kelvara_python
