// What one record says about its frame, reduced to the fields that the
// record's format sets for that kind of frame. Records are reused without
// being cleared, so every other field may hold a value of an earlier frame;
// those are left out here and so never shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "CivilTime.h"
#include "KelvaraModule.h"

namespace kelvara_tool {

enum class FrameKind { I, P, B, Type3, Audio, Data, Other, Unknown };

const char* KindName(FrameKind kind);

struct FrameFacts {
    uint64_t index = 0;
    FrameKind kind = FrameKind::Unknown;
    bool dropped = false;
    // A dropped DHAV or JFAV record may stand for a head whose header was
    // damaged, and then nothing of it is its own: no field is shown.
    bool described = false;

    std::optional<int32_t> encodeType;
    uint32_t frameLen = 0;
    uint32_t dataLen = 0;
    std::optional<int32_t> subtype;  // data frames

    std::optional<int32_t> width, height, frameRate, scanMode, videoCodec;
    std::optional<int32_t> channels, bitsPerSample, sampleRate;

    std::optional<CivilMillis> time;  // the recording time, read from the date fields
    bool timeHasMillis = false;
    std::optional<int32_t> timeStamp;  // calendar seconds as the library computed them
    std::optional<int32_t> millis;     // milliseconds within the second

    // The frame's video sequence number, read from its head, where the format
    // numbers its video frames (DHAV and JFAV) and the frame was kept.
    std::optional<uint32_t> sequence;

    const uint8_t* payload = nullptr;  // kept frames only

    bool IsVideo() const { return kind == FrameKind::I || kind == FrameKind::P || kind == FrameKind::B || kind == FrameKind::Type3; }
};

// Turns records into facts, remembering across records what the format needs
// (in the start-code format, P and audio frames carry a time only once a key
// frame has set the stream's clock).
class FrameDescriber {
public:
    FrameFacts Describe(const H264_FRAME_INFO& record, int32_t streamType);

private:
    void DescribeDhavFamily(const H264_FRAME_INFO& record, FrameFacts& facts) const;
    void DescribeStartCode(const H264_FRAME_INFO& record, FrameFacts& facts);
    void DescribeAvi(const H264_FRAME_INFO& record, FrameFacts& facts) const;

    uint64_t next_ = 0;
    bool keySeen_ = false;
};

}  // namespace kelvara_tool
