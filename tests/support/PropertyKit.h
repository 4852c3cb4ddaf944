// Parses a stream through a handle in a given chunking, checking every record
// as it comes out, and the formats the property tests run over.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ChunkArena.h"
#include "FieldMask.h"
#include "FrameCollector.h"
#include "GeneratedStream.h"
#include "RandomAvFrameStream.h"
#include "RandomAviStream.h"
#include "RandomStartCodeStream.h"
#include "RecordInvariants.h"
#include "SeededRandom.h"
#include "api/H264StreamParser.h"

namespace kelvara_test {

// How a stream is cut: a first chunk of `first` bytes (0: none of its own),
// then `sizes` in turn.
struct Cut {
    std::string name;
    size_t first = 0;
    Chunking sizes;
};

// The lengths of the chunks the cut makes of a stream of `streamSize` bytes.
inline std::vector<size_t> ChunkLengths(size_t streamSize, const Cut& cut) {
    std::vector<size_t> lengths;
    size_t at = 0, turn = 0;
    if (cut.first > 0) {
        lengths.push_back(std::min(cut.first, streamSize));
        at = lengths.back();
    }
    while (at < streamSize) {
        const size_t want =
            cut.sizes.empty() ? streamSize : std::max<uint32_t>(1, cut.sizes[turn++ % cut.sizes.size()]);
        lengths.push_back(std::min(want, streamSize - at));
        at += lengths.back();
    }
    return lengths;
}

// Whether one of the cut's chunks ends `offset` bytes into the stream.
inline bool ChunkEndsAt(size_t offset, size_t streamSize, const Cut& cut) {
    size_t at = 0;
    for (size_t length : ChunkLengths(streamSize, cut)) {
        at += length;
        if (at == offset) return true;
        if (at > offset) return false;
    }
    return false;
}

// Every record of the stream, dropped ones included, in the order they came.
// A record that names bytes outside the chunk and the work buffer, or a stream
// type outside the known codes, is reported as a failure of the calling test.
inline std::vector<KeptFrame> ParseThroughHandle(const Bytes& stream, int32_t type, int32_t variant, const Cut& cut) {
    std::unique_ptr<NAVO_STREAM::H264StreamParser> handle(NAVO_STREAM::H264StreamParser::Create(type, variant));
    std::vector<KeptFrame> out;
    if (handle == nullptr) {
        ADD_FAILURE() << "no handle";
        return out;
    }
    // While a chunk is fed and its frames taken, no byte of the stream but
    // the chunk's can be touched under the sanitizer.
    ChunkArena chunks(stream.data(), ChunkLengths(stream.size(), cut));
    for (size_t i = 0; i < chunks.Count(); ++i) {
        uint8_t* chunk = chunks.Open(i);
        const uint32_t length = uint32_t(chunks.Length(i));
        handle->InputData(chunk, length);
        if (!KnownStreamType(handle->GetStreamType())) ADD_FAILURE() << "stream type " << handle->GetStreamType();
        while (const H264_FRAME_INFO* record = handle->GetNextFrame()) {
            if (const char* fault = RecordFault(*record, ByteRange{chunk, length}, handle->WorkBuffer())) {
                ADD_FAILURE() << fault << " (record " << out.size() << ", cut " << cut.name << ")";
                continue;
            }
            out.push_back(Keep(*record));
        }
        chunks.Close(i);
    }
    return out;
}

// One format as the properties see it: how to make a seeded stream, how to
// create the handle, how many leading bytes hold the evidence of the format,
// which fields its records carry, and how one of its frames is damaged.
struct FormatCase {
    std::string name;
    std::function<GeneratedStream(uint32_t seed, const RandomStreamShape& shape)> make;
    int32_t createType;
    int32_t variant;
    // Bytes of the stream that the first chunk must hold for the format to be
    // known (0 when the handle is created for the format).
    std::function<size_t(const GeneratedStream&)> evidence;
    std::function<std::vector<uint32_t>(const std::vector<KeptFrame>&)> fieldsSet;
    // The stream with one frame announcing `shortBy` fewer bytes than it
    // brings, so that the check behind it fails.
    std::function<Bytes(const GeneratedStream&, size_t frame, uint32_t shortBy)> shorten;
    // Frames of the small stream whose every bit is flipped, so that it
    // stays a few hundred bytes whatever a frame's overhead.
    uint32_t flipFrames = 10;
};

// Names the case in a failure message in place of its bytes.
inline void PrintTo(const FormatCase& format, std::ostream* out) { *out << format.name; }

inline std::vector<FormatCase> PropertyFormats() {
    std::vector<FormatCase> formats;
    for (int variant = 0; variant <= 1; ++variant)
        formats.push_back({"StartCodeVariant" + std::to_string(variant),
                           [variant](uint32_t seed, const RandomStreamShape& shape) {
                               return RandomStartCodeStream(seed, variant, shape);
                           },
                           STREAM_TYPE_STARTCODE, variant, [](const GeneratedStream&) { return size_t(0); },
                           [variant](const std::vector<KeptFrame>& f) { return StartCodeFieldsSet(f, variant); },
                           [](const GeneratedStream& s, size_t frame, uint32_t shortBy) {
                               return s.WithShortenedFrame(frame, shortBy);
                           }});
    // The other formats are detected: the first chunk holds the first frame's
    // header (DHAV, JFAV) or the file header up to the first data chunk (AVI).
    const auto firstHeader = [](const GeneratedStream&) { return size_t(24); };
    const std::vector<std::pair<std::string, AvFrameCodes>> twins = {
        {"DhavVariant0", DhavCodes()}, {"JfavVariant0", JfavCodes(0)}, {"JfavVariant1", JfavCodes(1)}};
    for (const auto& [name, codes] : twins)
        formats.push_back({name,
                           [codes = codes](uint32_t seed, const RandomStreamShape& shape) {
                               return RandomAvFrameStream(seed, codes, shape);
                           },
                           STREAM_TYPE_AUTO, name.back() == '1' ? 1 : 0, firstHeader, AvFrameFieldsSet,
                           ShortenedAvFrame, 6});
    formats.push_back({"Avi",
                       [](uint32_t seed, const RandomStreamShape& shape) { return RandomAviStream(seed, shape); },
                       STREAM_TYPE_AUTO, 0, [](const GeneratedStream& s) { return s.frames.front().offset; },
                       AviFieldsSet, ShortenedAviChunk, 6});
    return formats;
}

// The chunkings every property runs over, each behind the evidence chunk.
inline std::vector<Cut> PropertyCuts(size_t evidence, uint32_t seed) {
    SeededRandom random(seed);
    Chunking randomSizes;
    for (int i = 0; i < 64; ++i) randomSizes.push_back(random.Between(1, random.OneIn(4) ? 40000 : 700));
    return {
        {"whole", 0, {}},
        {"one byte", evidence, {1}},
        {"primes", evidence, {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 4093}},
        {"random", evidence, randomSizes},
        {"64 KiB", evidence, {65536}},
    };
}

// The committed sample streams, each with the handle that reads it: the
// start-code samples through a handle created for the format, the others
// detected from a first chunk that holds the evidence.
struct Sample {
    std::string file;
    int32_t createType;
    int32_t variant;
    size_t evidence;
    std::function<std::vector<uint32_t>(const std::vector<KeptFrame>&)> fieldsSet;
    Bytes bytes;
};

inline Bytes ReadFile(const std::string& path) {
    Bytes out;
    if (FILE* in = std::fopen(path.c_str(), "rb")) {
        uint8_t block[65536];
        for (size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;) out.insert(out.end(), block, block + n);
        std::fclose(in);
    }
    return out;
}

inline std::vector<Sample> Samples() {
    auto startCode = [](int variant) {
        return [variant](const std::vector<KeptFrame>& f) { return StartCodeFieldsSet(f, variant); };
    };
    std::vector<Sample> samples = {
        {"startcode-v0.bin", STREAM_TYPE_STARTCODE, 0, 0, startCode(0), {}},
        {"startcode-v1.bin", STREAM_TYPE_STARTCODE, 1, 0, startCode(1), {}},
        {"camera.dav", STREAM_TYPE_AUTO, 0, 16384, AvFrameFieldsSet, {}},
        {"camera-jfav.dav", STREAM_TYPE_AUTO, 0, 16384, AvFrameFieldsSet, {}},
        {"camera.avi", STREAM_TYPE_AUTO, 0, 16384, AviFieldsSet, {}},
    };
    for (Sample& sample : samples) sample.bytes = ReadFile(std::string(KELVARA_SAMPLES_DIR) + "/" + sample.file);
    // The AVI index ends the file: its entries begin with the ids of data
    // chunks and are taken for frames whose check behind them fails - unless a
    // chunk ends right there, which leaves nothing to check. Those records
    // depend on the chunking by design, so the file is taken up to its index.
    Bytes& avi = samples.back().bytes;
    const Bytes index = {'i', 'd', 'x', '1'};
    avi.erase(std::search(avi.begin(), avi.end(), index.begin(), index.end()), avi.end());
    return samples;
}

}  // namespace kelvara_test
