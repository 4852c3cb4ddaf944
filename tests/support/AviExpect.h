// What the library should cut from an AVI file, taken from the independent
// RIFF walk, and the comparison of that with the frames a handle gave.
#pragma once

#include <gtest/gtest.h>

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

// The records are exactly the data chunks, in order, none of them dropped:
// nothing of the header, the index chunks or the filler comes out.
inline ::testing::AssertionResult CutsExactly(const std::vector<KeptFrame>& frames, const Bytes& file,
                                              const RiffContents& contents) {
    const std::vector<ExpectedAviFrame> expected = ExpectedAviFrames(file, contents);
    if (frames.size() != expected.size())
        return ::testing::AssertionFailure() << frames.size() << " records, " << expected.size() << " expected";
    for (size_t i = 0; i < expected.size(); ++i) {
        const ExpectedAviFrame& e = expected[i];
        const H264_FRAME_INFO& r = frames[i].info;
        if (frames[i].dropped() || r.nMediaType != e.mediaType || frames[i].payload != e.payload ||
            r.nFrameLen != e.payload.size() + 8 || (e.mediaType == 1 && r.nFrameType != e.frameType))
            return ::testing::AssertionFailure()
                   << "record " << i << ": media " << r.nMediaType << " type " << r.nFrameType << " length "
                   << r.nDataLen << ", expected media " << e.mediaType << " type " << e.frameType << " length "
                   << e.payload.size();
    }
    return ::testing::AssertionSuccess();
}

}  // namespace kelvara_test
