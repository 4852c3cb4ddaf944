// Compares frames by the fields their format sets for their kind. Records are
// reused without being cleared, so a field the format leaves alone holds
// whatever an earlier frame wrote there - which may differ with the chunking.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "FrameCollector.h"
#include "formats/StartCodes.h"

namespace kelvara_test {

// The record's fields past the five every accepted head sets (pFrame, pData,
// nFrameLen, nDataLen, nMediaType), one bit each.
enum FieldBit : uint32_t {
    kFrameType = 1u << 0,
    kEncodeType = 1u << 1,
    kDate = 1u << 2,  // nYear to nSecond
    kTimeStamp = 1u << 3,
    kFrameRate = 1u << 4,
    kPictureSize = 1u << 5,  // nWidth and nHeight
    kAudioParams = 1u << 6,  // nChannels, nBitsPerSample, nSampleRate
    kScanMode = 1u << 7,
    kVideoCodec = 1u << 8,
};

inline ::testing::AssertionResult SameFrameIn(const KeptFrame& a, const KeptFrame& b, uint32_t fields) {
    const H264_FRAME_INFO &x = a.info, &y = b.info;
    auto differs = [](const char* name) { return ::testing::AssertionFailure() << name << " differs"; };
    if (x.nFrameLen != y.nFrameLen || x.nDataLen != y.nDataLen)
        return ::testing::AssertionFailure()
               << "lengths " << x.nFrameLen << "/" << x.nDataLen << " vs " << y.nFrameLen << "/" << y.nDataLen;
    if (x.nMediaType != y.nMediaType) return differs("nMediaType");
    if (x.nReserved != y.nReserved) return differs("nReserved");
    if ((fields & kFrameType) && x.nFrameType != y.nFrameType) return differs("nFrameType");
    if ((fields & kEncodeType) && x.nEncodeType != y.nEncodeType) return differs("nEncodeType");
    if ((fields & kDate) && (x.nYear != y.nYear || x.nMonth != y.nMonth || x.nDay != y.nDay || x.nHour != y.nHour ||
                             x.nMinute != y.nMinute || x.nSecond != y.nSecond))
        return differs("the date");
    if ((fields & kTimeStamp) && x.nTimeStamp != y.nTimeStamp) return differs("nTimeStamp");
    if ((fields & kFrameRate) && x.nFrameRate != y.nFrameRate) return differs("nFrameRate");
    if ((fields & kPictureSize) && (x.nWidth != y.nWidth || x.nHeight != y.nHeight)) return differs("picture size");
    if ((fields & kAudioParams) &&
        (x.nChannels != y.nChannels || x.nBitsPerSample != y.nBitsPerSample || x.nSampleRate != y.nSampleRate))
        return differs("audio parameters");
    if ((fields & kScanMode) && x.nScanMode != y.nScanMode) return differs("nScanMode");
    if ((fields & kVideoCodec) && x.nVideoCodec != y.nVideoCodec) return differs("nVideoCodec");
    if (a.frame != b.frame) return ::testing::AssertionFailure() << "frame bytes differ";
    if (a.payload != b.payload) return ::testing::AssertionFailure() << "payload bytes differ";
    return ::testing::AssertionSuccess();
}

// `fields[i]` says what to compare for frame i.
inline ::testing::AssertionResult SameFramesIn(const std::vector<KeptFrame>& expected,
                                               const std::vector<KeptFrame>& actual,
                                               const std::vector<uint32_t>& fields) {
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure() << expected.size() << " frames expected, " << actual.size() << " came";
    for (size_t i = 0; i < expected.size(); ++i) {
        ::testing::AssertionResult same = SameFrameIn(expected[i], actual[i], i < fields.size() ? fields[i] : 0);
        if (!same) return ::testing::AssertionFailure() << "frame " << i << ": " << same.message();
    }
    return ::testing::AssertionSuccess();
}

// The start-code format, by head code (the frame's fourth byte). P frames and
// the audio head of the variant take date and time from the clock only once a
// key head has been seen.
inline std::vector<uint32_t> StartCodeFieldsSet(const std::vector<KeptFrame>& frames, int variant) {
    const NAVO_STREAM::TypeCodes& codes = NAVO_STREAM::kCodeTables[variant == 1 ? 1 : 0];
    const uint8_t keyCode = uint8_t(codes.key), pCode = uint8_t(codes.p);
    const uint8_t bCode = uint8_t(codes.b), audioCode = uint8_t(codes.audio);
    const uint8_t extKeyCode = uint8_t(NAVO_STREAM::kStartCodeExtKey), extPCode = uint8_t(NAVO_STREAM::kStartCodeExtP);
    const uint8_t extAudioCode = uint8_t(NAVO_STREAM::kStartCodeExtAudio);
    const uint8_t dataCode = uint8_t(NAVO_STREAM::kStartCodeData);
    const uint32_t picture =
        kFrameType | kEncodeType | kDate | kTimeStamp | kFrameRate | kPictureSize | kScanMode | kVideoCodec;
    std::vector<uint32_t> out;
    bool keySeen = false;
    for (const KeptFrame& f : frames) {
        const uint8_t code = f.frame.size() >= 4 ? f.frame[3] : 0;
        uint32_t fields = 0;
        if (code == keyCode || code == extKeyCode) {
            fields = picture;
            keySeen = true;
        } else if (code == bCode) {
            fields = picture;
        } else if (code == pCode || code == extPCode) {
            fields = kFrameType | kEncodeType | (keySeen ? kDate | kTimeStamp | kFrameRate | kPictureSize : 0);
        } else if (code == audioCode) {
            fields = kEncodeType | kAudioParams | (keySeen ? kDate | kTimeStamp : 0);
        } else if (code == extAudioCode) {
            fields = kEncodeType | kAudioParams;
        } else if (code == dataCode) {
            fields = kFrameType;
        }
        out.push_back(fields);
    }
    return out;
}

// The DHAV and JFAV formats: every accepted head dates its frame; key frames
// add their picture, P and B frames their kind and codec, audio its
// parameters. Scan mode and codec code, set for some header values only, are
// left out.
inline std::vector<uint32_t> AvFrameFieldsSet(const std::vector<KeptFrame>& frames) {
    std::vector<uint32_t> out;
    for (const KeptFrame& f : frames) {
        uint32_t fields = kDate | kTimeStamp;
        if (f.info.nMediaType == FRAME_MEDIA_VIDEO)
            fields |= kFrameType | kEncodeType | (f.info.nFrameType == 0 ? kFrameRate | kPictureSize : 0);
        else if (f.info.nMediaType == FRAME_MEDIA_AUDIO)
            fields |= kEncodeType | kAudioParams;
        out.push_back(fields);
    }
    return out;
}

// AVI: video chunks carry the stream description and their kind, audio chunks
// the audio parameters.
inline std::vector<uint32_t> AviFieldsSet(const std::vector<KeptFrame>& frames) {
    std::vector<uint32_t> out;
    for (const KeptFrame& f : frames) {
        uint32_t fields = 0;
        if (f.info.nMediaType == FRAME_MEDIA_VIDEO)
            fields = kFrameType | kEncodeType | kFrameRate | kPictureSize | kVideoCodec;
        else if (f.info.nMediaType == FRAME_MEDIA_AUDIO)
            fields = kEncodeType | kAudioParams;
        out.push_back(fields);
    }
    return out;
}

}  // namespace kelvara_test
