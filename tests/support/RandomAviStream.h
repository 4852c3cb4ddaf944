// Seeded random, well-formed AVI files: H.264 video chunks (key frames open
// with a parameter set) and G.711 audio chunks, odd sizes among them so that
// pad bytes occur, and no index: its entries begin with data-chunk ids and
// would be read as chunk heads.
#pragma once

#include "AviBuilder.h"
#include "GeneratedStream.h"
#include "RandomStartCodeStream.h"
#include "SeededRandom.h"

namespace kelvara_test {

// Where a chunk's size field lies, counted from its id.
inline constexpr size_t kAviChunkSizeAt = 4;

inline GeneratedStream RandomAviStream(uint32_t seed, const RandomStreamShape& shape = {}) {
    SeededRandom random(seed);
    AviFile file;
    file.microsPerFrame = 1000000 / random.Between(1, 60);
    file.width = 16 * random.Between(1, 120);
    file.height = 16 * random.Between(1, 68);
    file.sampleRate = random.OneIn(2) ? 8000 : 16000;
    file.withIndex = false;
    for (uint32_t i = 0; i < shape.frames; ++i) {
        // The first chunk is a key frame; a video payload holds at least the
        // start code and the NAL header byte.
        const uint32_t kind = i == 0 ? 0 : random.Between(0, 9);
        if (kind >= 6) {
            file.chunks.emplace_back("01wb", Filler(RandomPayloadSize(random, shape, 0xFFFF), seed * 1000 + i));
            continue;
        }
        const uint32_t size = std::max<uint32_t>(5, RandomPayloadSize(random, shape, 0xFFFFFF));
        const char* id = random.OneIn(4) ? "00db" : "00dc";
        file.chunks.emplace_back(id, kind == 0 ? H264KeyPayload(size, seed * 1000 + i)
                                               : H264PPayload(size, seed * 1000 + i));
    }

    GeneratedStream stream;
    stream.bytes = BuildAvi(file);
    // The data chunks follow the header, each padded to an even size; the pad
    // byte belongs to no frame.
    AviFile header = file;
    header.chunks.clear();
    size_t offset = BuildAvi(header).size();
    for (const auto& chunk : file.chunks) {
        const size_t size = 8 + chunk.second.size();
        stream.frames.push_back({offset, size, kAviChunkSizeAt, 4});
        offset += size + size % 2;
    }
    return stream;
}

// The stream with chunk `index` announcing `shortBy` fewer bytes than it
// brings; the byte right behind the announced end is neither a pad byte nor
// the start of a chunk id, so the check there fails wherever a byte is in
// hand.
inline Bytes ShortenedAviChunk(const GeneratedStream& stream, size_t index, uint32_t shortBy) {
    Bytes out = stream.WithShortenedFrame(index, shortBy);
    const FrameSpan& span = stream.frames[index];
    out[span.offset + span.size - shortBy] = 0xFF;
    return out;
}

}  // namespace kelvara_test
