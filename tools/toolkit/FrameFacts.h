// What one record says about its frame, reduced to the fields that the
// parser states the frame carries, with what the parser tells beside the
// record (where its head lies, its channel and sequence number, why it was
// dropped) and a millisecond recording time. Records are reused without
// being cleared, so every other field may hold a value of an earlier frame;
// those are left out here and so never shown.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AviClock.h"
#include "CivilTime.h"
#include "Codecs.h"
#include "FrameClock.h"
#include "FrameRate.h"
#include "PictureCoding.h"
#include "StreamReader.h"

namespace kelvara_tool {

enum class FrameKind { I, P, B, Type3, Audio, Data, Other, Unknown };

const char* KindName(FrameKind kind);
// The kind that a record's media type and frame type name.
FrameKind KindOfRecord(const H264_FRAME_INFO& record);

// Recording times are either the recorder's calendar clock or, for formats
// without one (AVI), offsets from the recording's start.
enum class TimeBase { Calendar, Offset };

// The kind of time that a stream of `streamType` records: offsets for AVI,
// the calendar clock for every other format.
TimeBase TimeBaseOf(int32_t streamType);

// "2024-05-10T12:30:45.040" or "00:00:01.040".
std::string FormatTime(CivilMillis t, TimeBase base);

struct FrameFacts {
    uint64_t index = 0;
    FrameKind kind = FrameKind::Unknown;
    bool dropped = false;
    const char* dropReason = nullptr;  // "checksum", "bad-tail" and so on, as the parser states it
    // A dropped record may stand for a head whose header was damaged, and
    // then nothing of it is its own: no field is shown.
    bool described = false;
    // A kept P or B frame behind a gap in its sequence: the frame it refers
    // to is missing.
    bool referenceMissing = false;

    std::optional<uint64_t> offset;    // of the frame's head in the input
    std::optional<int32_t> channel;    // DHAV and JFAV
    std::optional<uint32_t> sequence;  // DHAV and JFAV video

    std::optional<int32_t> encodeType;
    const char* codecName = nullptr;
    uint32_t frameLen = 0;
    uint32_t dataLen = 0;
    std::optional<int32_t> subtype;  // data frames

    std::optional<int32_t> width, height, scanMode, videoCodec;
    std::optional<FrameRate> frameRate;
    std::optional<int32_t> channels, bitsPerSample, sampleRate;  // bits as stored

    // Video: the codec the frame holds, as its own parameter sets show it
    // where they are there (the last key frame's, for the frames after it),
    // else as the header states it; and the header's codec where the bytes
    // hold another one.
    VideoCodec heldCodec = VideoCodec::Unknown;
    VideoCodec statedCodec = VideoCodec::Unknown;
    bool CodecDisagrees() const {
        return heldCodec != VideoCodec::Unknown && statedCodec != VideoCodec::Unknown && heldCodec != statedCodec;
    }
    // AVI audio: the format's tag, its codec configuration (AAC's), and the
    // samples of each channel in the chunk where the header tells them.
    std::optional<uint32_t> formatTag;
    std::shared_ptr<const std::vector<uint8_t>> codecConfig;
    std::optional<int64_t> samples;

    std::optional<CivilMillis> time;
    TimeBase timeBase = TimeBase::Calendar;
    // A frame whose head's time disagreed with the frames around it while
    // they agreed with each other: `time` is taken from them and the head's
    // own time is kept here.
    std::optional<CivilMillis> badTime;

    const uint8_t* payload = nullptr;  // kept frames only; an AVI repeated frame has none (dataLen 0)

    bool IsVideo() const {
        return kind == FrameKind::I || kind == FrameKind::P || kind == FrameKind::B || kind == FrameKind::Type3;
    }
};

// A frame that the input ends inside: its head's offset and the bytes of it
// that are there.
struct IncompleteTail {
    uint64_t offset, bytes;
};

// Turns records into facts, remembering across records what the times need
// (the clocks of the channels, an AVI file's rates).
class FrameDescriber {
public:
    FrameFacts Describe(const H264_FRAME_INFO& record, const FrameDetail& detail, int32_t streamType);
    // The header of an AVI input, told before its first frame.
    void TakeAviHeader(const AviFileFacts& header);
    // The video handler code of an AVI input.
    std::optional<uint32_t> AviHandler() const;
    // The partial second (its number) that the time of the frame described
    // last belongs to: a time that moves once the channel's clock learns its
    // phase.
    std::optional<uint64_t> LastPartialSecond() const { return lastPartialSecond_; }
    // The partial seconds that the frame described last settled, and how far
    // their times move later.
    std::vector<AvFrameClock::PartialSecondShift> TakePartialSecondShifts() {
        return avClock_.TakePartialSecondShifts();
    }

private:
    void DescribeAvFrame(const H264_FRAME_INFO& record, const FrameDetail& detail, FrameFacts& facts);
    void DescribeStartCode(const H264_FRAME_INFO& record, const FrameDetail& detail, FrameFacts& facts) const;
    void DescribeAvi(const H264_FRAME_INFO& record, FrameFacts& facts);
    void DescribeAviAudio(const H264_FRAME_INFO& record, FrameFacts& facts);
    void SettleVideoCodec(FrameFacts& facts);
    CivilMillis SecondOf(const H264_FRAME_INFO& record);

    uint64_t next_ = 0;
    AvFrameClock avClock_;
    std::optional<uint64_t> lastPartialSecond_;
    // The last date the records carried and its time: consecutive frames
    // mostly share it.
    std::optional<std::pair<std::array<int32_t, 6>, CivilMillis>> lastDate_;
    // The codecs of each channel's video: as its heads last stated it, and
    // as the last parameter sets showed it.
    std::map<int32_t, VideoCodec> statedCodecs_, heldCodecs_;
    AviClock aviClock_;
    std::optional<uint32_t> aviHandler_;
    // The codec the AVI video stream's handler or compression code names.
    VideoCodec aviVideoCodec_ = VideoCodec::Unknown;
    PictureCodingReader pictureCodings_;
    std::optional<AviStreamFacts> aviAudio_;
    std::shared_ptr<const std::vector<uint8_t>> aviAudioConfig_;
};

}  // namespace kelvara_tool
