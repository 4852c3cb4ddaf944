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
    AVIStream(uint8_t* workBuffer, const AviDescription& description);
    ~AVIStream() override;

    bool IsFrameHead(const uint32_t* word) override;
    HeadOutcome ParseFrameHead() override;
    TailOutcome CheckFrameTail() override;

    // Chunk ids as the shift register holds them, the first character on top.
    static constexpr uint32_t kVideoChunk = 0x30306463;              // "00dc"
    static constexpr uint32_t kUncompressedVideoChunk = 0x30306462;  // "00db"
    static constexpr uint32_t kAudioChunk = 0x30317762;              // "01wb"
    static constexpr uint32_t kIndexChunk = 0x69647831;              // "idx1"
    static constexpr uint32_t kSuperIndexChunk = 0x696E6478;         // "indx"
    static constexpr uint32_t kJunkChunk = 0x4A554E4B;               // "JUNK"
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
