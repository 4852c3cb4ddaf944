#include "ToolBridge.h"

#include <cerrno>

#include "Commands.h"
#include "FrameFacts.h"
#include "Summary.h"
#include "ToolRow.h"

namespace kelvara_python {

namespace {

using namespace kelvara_tool;

std::string Message(const std::string& name, const std::string& what) { return "kelvara: " + name + ": " + what; }

// Reads the input as the tool does and raises its failure as the tool words it.
ReadResult Read(const std::string& path, const std::string& name, const ReadOptions& options, const RecordSink& sink) {
    Input input;
    std::string error;
    if (!input.Open(path, error)) {
        const int number = errno;
        const auto kind = error == "is a directory" ? ReadFailure::Kind::IsDirectory : ReadFailure::Kind::CannotOpen;
        throw ReadFailure(kind, number, Message(name, "cannot open: " + error));
    }
    const ReadResult result = ReadStream(input, options, sink);
    switch (result.status) {
        case ReadStatus::Ok: return result;
        case ReadStatus::Empty: throw ReadFailure(ReadFailure::Kind::Empty, 0, Message(name, "empty input"));
        case ReadStatus::NotRecognised:
            throw ReadFailure(ReadFailure::Kind::NotRecognised, 0, Message(name, "no stream recognised"));
        case ReadStatus::ReadError: throw ReadFailure(ReadFailure::Kind::ReadError, 0, Message(name, "read error"));
        case ReadStatus::NoMemory: throw ReadFailure(ReadFailure::Kind::NoMemory, 0, Message(name, "out of memory"));
    }
    return result;
}

std::optional<CivilMillis> TimeBound(const char* option, const std::string& text, bool end) {
    if (text.empty()) return std::nullopt;
    const auto range = ParseIsoTime(text);
    if (!range) throw BadTime(std::string(option) + ": '" + text + "' is not a date and time like 2024-05-10T12:30:45");
    return end ? range->end : range->begin;
}

}  // namespace

Json SummaryOf(const std::string& path, const std::string& name, const ReadOptions& read, double jumpSeconds) {
    Summary summary(jumpSeconds);
    FrameDescriber describer;
    const ReadResult result = Read(path, name, read, [&](const H264_FRAME_INFO& record, int32_t streamType) {
        summary.Add(describer.Describe(record, streamType));
    });
    summary.Finish(name, result);
    return summary.ToJson();
}

void ForEachRow(const std::string& path, const std::string& name, const RowRequest& request,
                const std::function<void(Json&& row)>& row) {
    TimeWindow window(TimeBound("from_", request.from, false), TimeBound("to", request.to, true));
    FrameDescriber describer;
    Read(path, name, request.read, [&](const H264_FRAME_INFO& record, int32_t streamType) {
        const FrameFacts facts = describer.Describe(record, streamType);
        if (window.Admits(facts.time)) row(ToolRowOf(facts));
    });
}

}  // namespace kelvara_python
