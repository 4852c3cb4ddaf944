// The one place where the report meets the tool's model of a recording: each
// record goes through the frame describer into the summary that `kelvara info`
// keeps (so every number on the page is the one `info` prints), and the same
// frame, with the findings the summary found at it, into the report's
// collector.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "FrameFacts.h"
#include "InputReport.h"
#include "Platform.h"
#include "StreamReader.h"
#include "Summary.h"

namespace kelvara_tool {

class ModelAdapter {
public:
    // `mapped` is the input's bytes where the file is mapped (empty
    // otherwise), to tell where in the input a record's head lies.
    ModelAdapter(double jumpSeconds, const MappedFile& mapped, RecordingCollector& collector)
        : summary_(jumpSeconds), mapped_(mapped), collector_(collector) {}

    void Add(const H264_FRAME_INFO& record, int32_t streamType);

    // Hands the summary and the findings' details to `report`.
    void Finish(const ReadResult& result, InputReport& report);

private:
    ReportFrame ToReportFrame(const FrameFacts& facts, const H264_FRAME_INFO& record);
    FindingsAtFrame NewFindings();

    FrameDescriber describer_;
    Summary summary_;
    const MappedFile& mapped_;
    RecordingCollector& collector_;
    size_t runsSeen_ = 0, breaksSeen_ = 0, jumpsSeen_ = 0;
    std::optional<uint64_t> nextOffset_;  // where the frame after the last placed one would begin
};

}  // namespace kelvara_tool
