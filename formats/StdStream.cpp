#include "StdStream.h"

namespace NAVO_STREAM {

namespace {

const AvFrameFormat kJfavFormat = {
    kJfavMagic,
    true,        // byte 7 must be 0
    true,        // type codes from the code table
    false,       // codec byte 8 is not H.264
    false,       // an unknown codec byte leaves the codec fields alone
    false,       // audio codec numbers as they stand
    0xFFFFFFFF,  // no bound on the text length beyond the frame itself
    2,           // encode type before the first key frame
};

}  // namespace

StdStream::StdStream(uint8_t* workBuffer, const ReadingSetup& setup) : AvFrameStream(workBuffer, kJfavFormat, setup) {}

StdStream::~StdStream() = default;

bool StdStream::IsFrameHead(const uint32_t* word) { return IsAvFrameHead(word); }

HeadOutcome StdStream::ParseFrameHead() { return ParseAvFrameHead(); }

TailOutcome StdStream::CheckFrameTail() { return CheckAvFrameTail(); }

void StdStream::DescribeFrame(const H264_FRAME_INFO& record, FrameDetail& detail) const {
    DescribeAvFrame(record, detail);
}

}  // namespace NAVO_STREAM
