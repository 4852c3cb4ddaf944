// The start-code format: every frame begins with 00 00 01 and a code byte,
// then a short little-endian header and the payload. A small clock gives the
// P and audio frames between two key frames a recording time.
#pragma once

#include <cstdint>

#include "../core/Calendar.h"
#include "../core/StreamParser.h"
#include "StartCodes.h"

namespace NAVO_STREAM {

class NewStream : public StreamParser {
public:
    explicit NewStream(uint8_t* workBuffer, const ReadingSetup& setup = {});
    ~NewStream() override;

    bool IsFrameHead(const uint32_t* word) override;
    HeadOutcome ParseFrameHead() override;
    TailOutcome CheckFrameTail() override;
    void DescribeFrame(const H264_FRAME_INFO& record, FrameDetail& detail) const override;
    // Forgets the sequence byte as well.
    int32_t Reset(int32_t mode) override;
    void SetCodeVariant(int32_t variant) override;

private:
    bool ParseKeyHead(H264_FRAME_INFO& frame, const uint8_t* header);
    bool ParseTypeThreeHead(H264_FRAME_INFO& frame, const uint8_t* header);
    void ParseExtKeyHead(H264_FRAME_INFO& frame, const uint8_t* header);
    // False when the frame's sequence byte breaks the sequence.
    bool ParsePHead(H264_FRAME_INFO& frame, const uint8_t* header);
    void ParseExtPHead(H264_FRAME_INFO& frame, const uint8_t* header);
    void ParseAudioHead(H264_FRAME_INFO& frame, const uint8_t* header);
    void ParseExtAudioHead(H264_FRAME_INFO& frame, const uint8_t* header);
    void ParseDataHead(H264_FRAME_INFO& frame, const uint8_t* header);

    // The picture header that key and type-3 heads share; false when the rate
    // or the picture size is out of range.
    static bool ReadPictureHeader(H264_FRAME_INFO& frame, const uint8_t* header);
    // The payload length that `header`, laid out as `layout`, holds.
    static void TakePayloadLength(H264_FRAME_INFO& frame, const StartCodeHeadLayout& layout, const uint8_t* header);
    bool ContinueSequence(uint32_t sequence);
    void StartClock(CalendarTime t, const H264_FRAME_INFO& keyFrame);
    void AdvanceClock();
    void StampFromClock(H264_FRAME_INFO& frame, bool withPictureSize);

    // The heads of the chosen code table.
    CodeTableChoice codes;
    uint32_t startCodeI = 0, startCodeP = 0, startCodeB = 0, startCodeAudio = 0;
    // The last video sequence byte; 0 for none.
    uint32_t seqByte = 0;
    uint32_t frameIntervalMs = 0;
    CalendarTime lastKeyTime = 0;
    CalendarTime clockSeconds = 0;
    int32_t clockMillis = 0;
    int32_t lastFrameRate = 25;
    int32_t lastWidth = 352;
    int32_t lastHeight = 288;
    int32_t lastEncodeType = 2;
    CalendarCache calendar;
};

}  // namespace NAVO_STREAM
