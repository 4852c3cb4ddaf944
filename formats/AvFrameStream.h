// The frame format that the DHAV and JFAV parsers share: a 24-byte header
// behind a four-byte magic, an extension area, the payload and an 8-byte tail.
// The two formats differ only in the points of AvFrameFormat, so a fix made
// here lands in both.
#pragma once

#include <cstdint>

#include "../core/Calendar.h"
#include "../core/StreamParser.h"
#include "AvFrameHeader.h"
#include "StartCodes.h"

namespace NAVO_STREAM {

// Every point in which the two formats differ.
struct AvFrameFormat {
    uint32_t magic;  // the head, as the shift register holds it
    // Header byte 7 must be 0, else the head is passed over.
    bool byteSevenMustBeZero;
    // The I, P, B and audio type codes come from the parser's code table
    // rather than being fixed.
    bool typeCodesFromTable;
    // Video codec byte 8 counts as H.264 like byte 2.
    bool codecEightIsH264;
    // An unknown video codec byte refuses the key frame; otherwise the frame is
    // taken with its codec fields as the record held them.
    bool unknownCodecRefuses;
    // Audio codec number 10 is reported as 22.
    bool audioTenIsTwentyTwo;
    // Text lengths from this value on are not taken.
    uint32_t textLengthLimit;
    // The encode type of P and B frames seen before any key frame.
    int32_t initialEncodeType;
};

class AvFrameStream : public StreamParser {
public:
    AvFrameStream(uint8_t* workBuffer, const AvFrameFormat& format, const ReadingSetup& setup);
    ~AvFrameStream() override;
    void SetCodeVariant(int32_t variant) override;

protected:
    // The three hooks of both formats; the twins forward to them.
    bool IsAvFrameHead(const uint32_t* word) const;
    HeadOutcome ParseAvFrameHead();
    TailOutcome CheckAvFrameTail();
    void DescribeAvFrame(const H264_FRAME_INFO& record, FrameDetail& detail) const;

    // What the P and B frames of one channel (header byte 6) are measured
    // against: recorders that export several cameras into one stream
    // interleave their frames, each camera with its own sequence and codec.
    struct ChannelState {
        uint32_t lastSequence = 0;
        int32_t lastEncodeType = 0;
    };
    static constexpr uint32_t kChannelCount = 256;

    ChannelState channels[kChannelCount];
    uint32_t extensionLength = 0;

private:
    TypeCodes CurrentTypeCodes() const;

    bool ParseKeyFrame(H264_FRAME_INFO& frame, const uint8_t* header, ChannelState& channel);
    bool ApplyVideoCodec(H264_FRAME_INFO& frame, uint8_t codec) const;
    // False when the frame breaks its channel's sequence.
    bool ParseInterFrame(H264_FRAME_INFO& frame, const uint8_t* header, bool isP, ChannelState& channel);
    bool ParseAudioFrame(H264_FRAME_INFO& frame, const uint8_t* header) const;
    void ParseDataFrame(H264_FRAME_INFO& frame, const uint8_t* header);
    void SettleTextBlock(H264_FRAME_INFO& frame);
    static bool OwnTailRepeatsLength(const H264_FRAME_INFO& frame);

    const AvFrameFormat format;
    CodeTableChoice codes;
    // The frame being assembled may carry a text block, read once the whole
    // frame is in hand; and whether it did.
    bool textPending = false;
    bool textSettled = false;
    // The frame being assembled stands for a head whose checksum is wrong.
    bool headDamaged = false;
    // The heads of one recording second share one conversion of their date.
    CalendarCache calendar;
};

}  // namespace NAVO_STREAM
