// The one place where the report meets the tool's model of a recording: each
// frame's facts, as the toolkit reads them, go into the summary that
// `kelvara info` keeps (so every number on the page is the one `info` prints),
// and the same frame, with the findings the summary found at it, into the
// report's collector.
#pragma once

#include <cstdint>
#include <string>

#include "FrameFacts.h"
#include "InputReport.h"
#include "Recording.h"
#include "Summary.h"

namespace kelvara_tool {

class ModelAdapter {
public:
    ModelAdapter(double jumpSeconds, RecordingCollector& collector) : summary_(jumpSeconds), collector_(collector) {}

    void Add(const FrameFacts& facts);

    // Finishes the summary of the input `name` as read into `recording`, and
    // hands it and the findings' details to `report`.
    void Finish(const std::string& name, const Recording& recording, InputReport& report);
    // The same for several inputs read as one (their reading as one, and
    // the last one's tail).
    void Finish(const std::string& name, const ReadResult& read, const std::optional<IncompleteTail>& tail,
                std::optional<uint32_t> aviHandler, InputReport& report);

private:
    FindingsAtFrame NewFindings();
    std::string TimeOf(CivilMillis t) const { return FormatTime(t, collector_.Base()); }

    Summary summary_;
    RecordingCollector& collector_;
    size_t runsSeen_ = 0, breaksSeen_ = 0, jumpsSeen_ = 0, badTimesSeen_ = 0;
};

}  // namespace kelvara_tool
