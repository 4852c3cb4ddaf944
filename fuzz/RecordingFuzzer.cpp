// The tool's model of a recording over arbitrary bytes, read from memory in
// any chunk size and reading mode: the facts of every frame with their times
// (the clocks of DHAV, JFAV and AVI), the row that `kelvara frames` prints of
// each, and the summary with its findings in both of the forms `kelvara info`
// prints. Byte 0's bits 6-7 choose the time-jump threshold.
#include <string>

#include "FrameRow.h"
#include "Summary.h"
#include "ToolInput.h"
#include "Writer.h"

namespace {

constexpr double kJumpSeconds[4] = {3.0, 0.0, 0.5, 1e9};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvara_fuzz::ToolInput in;
    if (!kelvara_fuzz::TakeToolInput(data, size, in)) return 0;
    kelvara_tool::Summary summary(kJumpSeconds[in.targetBits]);
    const kelvara_tool::TimeZone zone = kelvara_tool::TimeZone::Utc();
    uint64_t told = 0, lastIndex = 0;
    volatile uint32_t checksum = 0;
    auto sink = [&](const kelvara_tool::FrameFacts& f, int32_t) {
        if (told > 0 && f.index <= lastIndex) kelvara_fuzz::Fail("frame indexes that do not increase");
        if (f.offset && *f.offset >= in.size) kelvara_fuzz::Fail("a frame whose head lies beyond the input");
        if (f.payload != nullptr && f.dataLen > f.frameLen) kelvara_fuzz::Fail("a payload longer than its frame");
        lastIndex = f.index;
        ++told;
        checksum += kelvara_fuzz::TouchPayload(f);
        summary.Add(f);
        checksum += uint32_t(kelvara_tool::FrameRow(f, zone).dump().size());
    };
    kelvara_tool::Recording recording;
    std::string error;
    if (!kelvara_fuzz::ReadToolInput(in, "fuzz.dav", sink, recording, error)) {
        if (error.empty()) kelvara_fuzz::Fail("a failed reading that gives no reason");
        return 0;
    }
    if (recording.read.bytesRead > in.size) kelvara_fuzz::Fail("more bytes read than the input holds");
    if (!in.options.channel && told != recording.read.records)
        kelvara_fuzz::Fail("the frames told differ from the records counted");
    if (recording.tail && recording.tail->offset + recording.tail->bytes != in.size)
        kelvara_fuzz::Fail("an incomplete tail that does not reach the end of the input");
    summary.Finish("fuzz.dav", recording.read, recording.tail, recording.aviHandler);
    const auto document = summary.Document();
    checksum += uint32_t(document.dump().size() + kelvara_tool::SummaryText(document).size());
    return 0;
}
