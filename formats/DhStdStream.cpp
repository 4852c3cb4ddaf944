#include "DhStdStream.h"

namespace NAVO_STREAM {

namespace {

const AvFrameFormat kDhavFormat = {
    kDhavMagic,
    false,       // byte 7 is not read
    false,       // fixed type codes
    true,        // codec byte 8 is H.264
    true,        // an unknown codec byte refuses the key frame
    true,        // audio codec 10 is reported as 22
    100,         // text lengths of 100 or more are not taken
    1,           // encode type before the first key frame
};

}  // namespace

DhStdStream::DhStdStream(uint8_t* workBuffer, const ReadingSetup& setup) : AvFrameStream(workBuffer, kDhavFormat, setup) {}

DhStdStream::~DhStdStream() = default;

bool DhStdStream::IsFrameHead(const uint32_t* word) { return IsAvFrameHead(word); }

HeadOutcome DhStdStream::ParseFrameHead() { return ParseAvFrameHead(); }

TailOutcome DhStdStream::CheckFrameTail() { return CheckAvFrameTail(); }

void DhStdStream::DescribeFrame(const H264_FRAME_INFO& record, FrameDetail& detail) const {
    DescribeAvFrame(record, detail);
}

}  // namespace NAVO_STREAM
