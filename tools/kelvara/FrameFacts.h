// What one record says about its frame, reduced to the fields that the
// record's format sets for that kind of frame, with what the tool reads for
// itself from the frame's bytes in the input: where its head lies, its
// channel and sequence number, a millisecond recording time, and why it was
// dropped. Records are reused without being cleared, so every other field
// may hold a value of an earlier frame; those are left out here and so never
// shown.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "AviHeaderFacts.h"
#include "CivilTime.h"
#include "FrameClock.h"
#include "FrameHeads.h"
#include "FrameLocator.h"
#include "KelvaraModule.h"
#include "StreamReader.h"

namespace kelvara_tool {

enum class FrameKind { I, P, B, Type3, Audio, Data, Other, Unknown };

const char* KindName(FrameKind kind);

// Recording times are either the recorder's calendar clock or, for formats
// without one (AVI), offsets from the recording's start.
enum class TimeBase { Calendar, Offset };

// "2024-05-10T12:30:45.040" or "00:00:01.040".
std::string FormatTime(CivilMillis t, TimeBase base);

struct FrameFacts {
    uint64_t index = 0;
    FrameKind kind = FrameKind::Unknown;
    bool dropped = false;
    const char* dropReason = nullptr;  // see DropReason.h
    // A dropped DHAV or JFAV record may stand for a head whose header was
    // damaged, and then nothing of it is its own: no field is shown.
    bool described = false;

    std::optional<uint64_t> offset;    // of the frame's head in the input
    std::optional<int32_t> channel;    // DHAV and JFAV
    std::optional<uint32_t> sequence;  // DHAV and JFAV video

    std::optional<int32_t> encodeType;
    const char* codecName = nullptr;
    uint32_t frameLen = 0;
    uint32_t dataLen = 0;
    std::optional<int32_t> subtype;  // data frames

    std::optional<int32_t> width, height, frameRate, scanMode, videoCodec;
    std::optional<int32_t> channels, bitsPerSample, sampleRate;  // bits as stored

    std::optional<CivilMillis> time;
    TimeBase timeBase = TimeBase::Calendar;

    const uint8_t* payload = nullptr;  // kept frames only

    bool IsVideo() const {
        return kind == FrameKind::I || kind == FrameKind::P || kind == FrameKind::B || kind == FrameKind::Type3;
    }
};

// A frame that the input ends inside: its head's offset and the bytes of it
// that are there.
struct IncompleteTail {
    uint64_t offset, bytes;
};

// Turns records into facts, remembering across records what the format needs
// (where the last frame lay, the clocks of the channels, in the start-code
// format whether a key frame has set the stream's clock).
class FrameDescriber {
public:
    // `variant` is the start-code variant the input is read with.
    explicit FrameDescriber(int32_t variant = 0) : variant_(variant) {}

    FrameFacts Describe(const H264_FRAME_INFO& record, int32_t streamType, const FeedPosition& position);
    // Once the input has ended: the frame that it ends inside, if any.
    std::optional<IncompleteTail> Finish(const StreamBytes& last, int32_t streamType) const;
    // The video handler code of an AVI input.
    std::optional<uint32_t> AviHandler() const;

private:
    void DescribeRecord(const H264_FRAME_INFO& record, FrameFacts& facts) const;
    void DescribeDhavFamily(const H264_FRAME_INFO& record, const std::optional<AvHead>& head, FrameFacts& facts);
    void DescribeStartCode(const H264_FRAME_INFO& record, FrameFacts& facts);
    void DescribeAvi(const H264_FRAME_INFO& record, const FeedPosition& position, FrameFacts& facts);

    int32_t variant_;
    uint64_t next_ = 0;
    bool keySeen_ = false;
    FrameLocator locator_;
    AvFrameClock avClock_;
    std::optional<std::pair<uint32_t, CivilMillis>> lastDate_;  // a packed date word and its time
    bool aviHeaderRead_ = false;
    std::optional<AviHeaderFacts> aviHeader_;
    std::unique_ptr<AviClock> aviClock_;
};

}  // namespace kelvara_tool
