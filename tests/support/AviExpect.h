// What the library should cut from an AVI file, taken from the independent
// RIFF walk, and the comparison of that with the frames a handle gave.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>

#include "FrameCollector.h"
#include "RiffWalker.h"

namespace kelvara_test {

struct ExpectedAviFrame {
    int32_t mediaType;
    int32_t frameType;  // video only
    Bytes payload;
};

// A video payload is a key frame when a parameter set starts within its first
// 100 bytes: 00 00 01 and an H.264 sequence parameter set header (type 7) or
// the H.265 video parameter set header 0x40.
inline bool OpensWithParameterSet(const Bytes& payload) {
    for (size_t i = 0; i < 100 && i + 3 < payload.size(); ++i)
        if (payload[i] == 0 && payload[i + 1] == 0 && payload[i + 2] == 1 &&
            ((payload[i + 3] & 0x1F) == 7 || payload[i + 3] == 0x40))
            return true;
    return false;
}

inline std::vector<ExpectedAviFrame> ExpectedAviFrames(const Bytes& file, const RiffContents& contents) {
    std::vector<ExpectedAviFrame> out;
    for (const RiffDataChunk& c : contents.data) {
        const bool video = c.id == "00dc" || c.id == "00db";
        if (!video && c.id != "01wb") continue;
        Bytes payload(file.begin() + long(c.offset + 8), file.begin() + long(c.offset + 8 + c.size));
        const int32_t type = video ? (OpensWithParameterSet(payload) ? 0 : 1) : 0;
        out.push_back({video ? 1 : 2, type, payload});
    }
    return out;
}

// Where the index chunks begin: behind the last data chunk of the movi list.
inline size_t IndexStart(const RiffContents& contents) {
    size_t at = contents.headerEnd;
    for (const RiffDataChunk& c : contents.data)
        if (c.id == "00dc" || c.id == "00db" || c.id == "01wb") at = c.offset + 8 + c.size;
    return at;
}

// The kept frames are exactly the data chunks, in order. When
// `indexEntriesMayPass`, kept frames behind them are allowed if their bytes
// lie in the index chunks: an index entry that begins with a data chunk id
// is read as a head, and when the data in hand ends right behind it the tail
// test has no bytes to refuse it by.
inline ::testing::AssertionResult CutsExactly(const std::vector<KeptFrame>& frames, const Bytes& file,
                                              const RiffContents& contents, bool indexEntriesMayPass) {
    const std::vector<KeptFrame> kept = KeptOnly(frames);
    const std::vector<ExpectedAviFrame> expected = ExpectedAviFrames(file, contents);
    if (kept.size() < expected.size())
        return ::testing::AssertionFailure() << kept.size() << " frames kept, " << expected.size() << " expected";
    for (size_t i = 0; i < expected.size(); ++i) {
        const ExpectedAviFrame& e = expected[i];
        const H264_FRAME_INFO& r = kept[i].info;
        if (r.nMediaType != e.mediaType || kept[i].payload != e.payload || r.nFrameLen != e.payload.size() + 8 ||
            (e.mediaType == 1 && r.nFrameType != e.frameType))
            return ::testing::AssertionFailure() << "frame " << i << ": media " << r.nMediaType << " type "
                                                 << r.nFrameType << " length " << r.nDataLen << ", expected media "
                                                 << e.mediaType << " type " << e.frameType << " length "
                                                 << e.payload.size();
    }
    const size_t indexStart = IndexStart(contents);
    for (size_t i = expected.size(); i < kept.size(); ++i) {
        const Bytes& bytes = kept[i].frame;
        const bool inIndex = std::search(file.begin() + long(indexStart), file.end(), bytes.begin(), bytes.end()) !=
                             file.end();
        if (!indexEntriesMayPass || !inIndex)
            return ::testing::AssertionFailure() << "frame " << i << " beyond the data chunks, "
                                                 << (inIndex ? "from the index" : "not from the index");
    }
    return ::testing::AssertionSuccess();
}

}  // namespace kelvara_test
