// The input of the fuzz targets that read a whole recording as the tool does,
// from memory: byte 0 holds the reading options, byte 1 the chunk size, and
// the rest is the recording. The recording is copied into a block of exactly
// its size, so that a read past its end is caught.
//
// Byte 0: bit 0 reads as the exported handle does (immediate), bit 1 keeps key
// frames only, bit 2 reads the start-code format without detection, bit 3
// chooses start-code variant 1, bits 4-5 keep one channel (none, 0, 1, 2);
// bits 6-7 are the target's own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "FuzzDriver.h"
#include "Input.h"
#include "Recording.h"

namespace kelvara_fuzz {

struct ToolInput {
    kelvara_tool::RecordingOptions options;
    uint8_t targetBits = 0;  // bits 6-7 of byte 0, as 0 to 3
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
};

// False where the input is too short to hold the two option bytes.
inline bool TakeToolInput(const uint8_t* data, size_t size, ToolInput& in) {
    if (size < 2) return false;
    const uint8_t flags = data[0];
    kelvara_tool::ReadOptions& read = in.options.read;
    read.mode = flags & 1 ? NAVO_STREAM::ReadingMode::kImmediate : NAVO_STREAM::ReadingMode::kComplete;
    read.keyFramesOnly = flags & 2;
    read.startCode = flags & 4;
    read.variant = flags & 8 ? 1 : 0;
    if (flags & 0x30) in.options.channel = ((flags >> 4) & 3) - 1;
    in.targetBits = flags >> 6;
    // Every chunk size the driver knows, up to whole windows and beyond.
    read.chunkSize = kChunkSizes[data[1] % 32];
    in.size = size - 2;
    in.bytes.reset(new uint8_t[in.size == 0 ? 1 : in.size]);
    if (in.size > 0) std::memcpy(in.bytes.get(), data + 2, in.size);
    return true;
}

// Reads the recording from memory as the tool reads a file called `name`.
inline bool ReadToolInput(ToolInput& in, const std::string& name, const kelvara_tool::FrameSink& sink,
                          kelvara_tool::Recording& recording, std::string& error) {
    kelvara_tool::Input input;
    input.OpenMemory(name, in.size == 0 ? nullptr : in.bytes.get(), in.size);
    return kelvara_tool::ReadRecording(input, in.options, sink, recording, error);
}

// Reads every payload byte a frame's facts name, so that the sanitizer sees
// any that lies outside memory the reading may hand out.
inline uint32_t TouchPayload(const kelvara_tool::FrameFacts& f) {
    uint32_t sum = 0;
    if (f.payload != nullptr)
        for (uint32_t i = 0; i < f.dataLen; ++i) sum = sum * 31 + f.payload[i];
    return sum;
}

}  // namespace kelvara_fuzz
