// AVI files (RIFF): the data chunks of video stream 0 and audio stream 1
// become frames. The file's header lists are read by the probe, which hands
// the stream parameters over in an AviDescription. Index and filler
// chunks, whose contents repeat data chunk ids, are passed over whole; every
// other chunk, list and header is scanned over by the base loop.
#pragma once

#include <cstdint>

#include "../core/StreamParser.h"
#include "AviDescription.h"

namespace NAVO_STREAM {

class AVIStream : public StreamParser {
public:
    // Copies what it needs from `description`; keeps no reference to it.
    AVIStream(uint8_t* workBuffer, const AviDescription& description, const ReadingSetup& setup = {});
    ~AVIStream() override;

    bool IsFrameHead(const uint32_t* word) override;
    HeadOutcome ParseFrameHead() override;
    TailOutcome CheckFrameTail() override;
    void DescribeFrame(const H264_FRAME_INFO& record, FrameDetail& detail) const override;

    // A chunk to be passed over whose declared size is above this is not
    // trusted: the hunt goes on inside it as though it were no head.
    static constexpr uint32_t kMostPassOverSize = 64u << 20;

private:
    HeadOutcome ParseVideoHead();
    HeadOutcome ParseAudioHead();
    HeadOutcome PassOverChunk();
    HeadOutcome TakeChunkBounds(H264_FRAME_INFO& frame, uint32_t payloadLength);
    bool PayloadBeginsWithParameterSet(const H264_FRAME_INFO& frame) const;

    const AviDescription description;
};

}  // namespace NAVO_STREAM
