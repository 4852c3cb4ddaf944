// The RIFF and chunk ids of an AVI file, as the shift register holds them
// (the first character on top), named once for the parser, the probe and the
// tool.
#pragma once

#include <cstdint>

namespace NAVO_STREAM {

constexpr uint32_t kRiffId = 0x52494646;     // "RIFF"
// A chunk's id and its 32-bit size, before its contents.
constexpr uint32_t kRiffChunkHeaderLength = 8;
constexpr uint32_t kAviFormId = 0x41564920;  // "AVI "

// The header's lists and chunks.
constexpr uint32_t kAviListId = 0x4C495354;          // "LIST"
constexpr uint32_t kAviMoviId = 0x6D6F7669;          // "movi", the list of data chunks
constexpr uint32_t kAviMainHeaderId = 0x61766968;    // "avih"
constexpr uint32_t kAviStreamHeaderId = 0x73747268;  // "strh"
constexpr uint32_t kAviStreamFormatId = 0x73747266;  // "strf"
// A stream header's kind.
constexpr uint32_t kAviVideoStreamId = 0x76696473;  // "vids"
constexpr uint32_t kAviAudioStreamId = 0x61756473;  // "auds"

// The chunks that hold frames.
constexpr uint32_t kAviVideoChunk = 0x30306463;              // "00dc"
constexpr uint32_t kAviUncompressedVideoChunk = 0x30306462;  // "00db"
constexpr uint32_t kAviAudioChunk = 0x30317762;              // "01wb"
constexpr uint32_t kAviDataChunkIds[] = {kAviVideoChunk, kAviUncompressedVideoChunk, kAviAudioChunk};

// Chunks that hold no frame.
constexpr uint32_t kAviIndexChunk = 0x69647831;       // "idx1"
constexpr uint32_t kAviSuperIndexChunk = 0x696E6478;  // "indx"
constexpr uint32_t kAviJunkChunk = 0x4A554E4B;        // "JUNK"

}  // namespace NAVO_STREAM
