// Feeds a stream in chunks, drains the frames after every chunk as a host
// must, and keeps copies of what each record says and names.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "Bytes.h"
#include "KelvaraModule.h"

namespace kelvara_test {

struct KeptFrame {
    H264_FRAME_INFO info;  // pointers as they were when the frame came out
    Bytes frame;           // the nFrameLen bytes at pFrame (kept frames only)
    Bytes payload;         // the nDataLen bytes at pData
    bool dropped() const { return info.nDataLen == 0; }
};

// Chunk sizes, used in turn and from the start again until the stream ends.
using Chunking = std::vector<uint32_t>;

inline std::vector<Bytes> Split(const Bytes& stream, const Chunking& sizes) {
    std::vector<Bytes> chunks;
    size_t at = 0, turn = 0;
    while (at < stream.size()) {
        const size_t want =
            std::max<uint32_t>(1, sizes.empty() ? uint32_t(stream.size()) : sizes[turn++ % sizes.size()]);
        const size_t take = std::min(want, stream.size() - at);
        chunks.emplace_back(stream.begin() + long(at), stream.begin() + long(at + take));
        at += take;
    }
    return chunks;
}

inline KeptFrame Keep(const H264_FRAME_INFO& record) {
    KeptFrame kept{record, {}, {}};
    if (record.nDataLen > 0) {
        kept.frame.assign(record.pFrame, record.pFrame + record.nFrameLen);
        kept.payload.assign(record.pData, record.pData + record.nDataLen);
    }
    return kept;
}

// `feed(data, length)` takes a chunk; `next()` gives the next record or null.
// Every chunk is a buffer of its own, exactly as long as the chunk, so that a
// read outside it is caught by the sanitizers.
template <typename Feed, typename Next>
std::vector<KeptFrame> FeedAndDrain(const Bytes& stream, const Chunking& sizes, Feed feed, Next next) {
    std::vector<KeptFrame> out;
    for (Bytes chunk : Split(stream, sizes)) {
        feed(chunk.data(), uint32_t(chunk.size()));
        while (const H264_FRAME_INFO* record = next()) out.push_back(Keep(*record));
    }
    return out;
}

// The same for a parser or a handle, fed through InputData and drained
// through GetNextFrame after every chunk.
template <typename Parser>
std::vector<KeptFrame> FeedAndDrainFrom(Parser& parser, const Bytes& stream, const Chunking& sizes = {}) {
    return FeedAndDrain(
        stream, sizes, [&](uint8_t* d, uint32_t n) { parser.InputData(d, n); }, [&] { return parser.GetNextFrame(); });
}

inline std::vector<KeptFrame> KeptOnly(const std::vector<KeptFrame>& frames) {
    std::vector<KeptFrame> out;
    for (const KeptFrame& f : frames)
        if (!f.dropped()) out.push_back(f);
    return out;
}

// The chunkings that cut a stream at every interesting place: one byte at a
// time, small primes, every single split point, and the whole stream.
inline std::vector<Chunking> ManyChunkings(size_t streamSize) {
    std::vector<Chunking> plans = {{1}, {2}, {3}, {5}, {7}, {13}, {17, 4, 9}, {64}, {1000}, {65536}, {}};
    for (size_t split = 1; split < streamSize && split < 400; ++split) plans.push_back({uint32_t(split), 1u << 30});
    return plans;
}

}  // namespace kelvara_test
