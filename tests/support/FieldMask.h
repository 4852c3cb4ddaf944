// Compares frames by the fields their format sets for their kind. Records are
// reused without being cleared, so a field the format leaves alone holds
// whatever an earlier frame wrote there - which may differ with the chunking.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "FrameCollector.h"
#include "formats/FormatTable.h"
#include "formats/StartCodes.h"

namespace kelvara_test {

// The field bits of the format table, under the names the checks use.
enum FieldBit : uint32_t {
    // Each enumerator takes its value from the format table's constant, so a mask read from the
    // table can be tested with these names directly and follows any renumbering there.
    kFrameType = NAVO_STREAM::kFieldFrameType,
    kEncodeType = NAVO_STREAM::kFieldEncodeType,
    // One bit can stand for several record fields: this one covers all six from year to second,
    // kPictureSize covers width and height, and kAudioParams covers channels, bits per sample and
    // sample rate.
    kDate = NAVO_STREAM::kFieldDate,
    kTimeStamp = NAVO_STREAM::kFieldTimeStamp,
    kFrameRate = NAVO_STREAM::kFieldFrameRate,
    kPictureSize = NAVO_STREAM::kFieldPictureSize,
    kAudioParams = NAVO_STREAM::kFieldAudioParams,
    kScanMode = NAVO_STREAM::kFieldScanMode,
    kVideoCodec = NAVO_STREAM::kFieldVideoCodec,
};

// The fields that the format of `streamType` sets on frames of `kind`, as
// its table names them; `keySeen` adds those the start-code clock stamps.
inline uint32_t FieldsOfKind(int32_t streamType, const char* kind, bool keySeen = false) {
    const NAVO_STREAM::FormatDescriptor* format = NAVO_STREAM::FormatOf(streamType);
    // An unknown stream type leaves this null without touching the format, so it ends in the same
    // failure as an unknown kind.
    const NAVO_STREAM::FrameKindFields* fields = format != nullptr ? format->KindNamed(kind) : nullptr;
    if (fields == nullptr) {
        // ADD_FAILURE marks the test as failed but lets it run on. It is needed because the 0
        // returned next is a valid mask that merely compares less, so a misspelt kind would
        // otherwise go unnoticed.
        ADD_FAILURE() << "no frame kind \"" << kind << "\" for stream type " << streamType;
        return 0;
    }
    return fields->fields | (keySeen ? fields->fieldsOnceKeySeen : 0);
}

// Stops at the first difference and names it. The record's pointers are not compared; the copied
// frame and payload bytes are compared in their place.
inline ::testing::AssertionResult SameFrameIn(const KeptFrame& a, const KeptFrame& b, uint32_t fields) {
    const H264_FRAME_INFO &x = a.info, &y = b.info;
    auto differs = [](const char* name) { return ::testing::AssertionFailure() << name << " differs"; };
    // Lengths, media type and nReserved are compared whatever the mask says, so even a mask of 0
    // checks these and the bytes.
    if (x.nFrameLen != y.nFrameLen || x.nDataLen != y.nDataLen)
        return ::testing::AssertionFailure()
               << "lengths " << x.nFrameLen << "/" << x.nDataLen << " vs " << y.nFrameLen << "/" << y.nDataLen;
    if (x.nMediaType != y.nMediaType) return differs("nMediaType");
    if (x.nReserved != y.nReserved) return differs("nReserved");
    // A clear bit skips the comparison: with kFrameType | kDate, a different nFrameType fails
    // here, while a different nWidth passes.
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
    // Keep copies no bytes for a dropped record, so two dropped records have equal, empty vectors
    // here and are told apart by their fields alone.
    if (a.frame != b.frame) return ::testing::AssertionFailure() << "frame bytes differ";
    if (a.payload != b.payload) return ::testing::AssertionFailure() << "payload bytes differ";
    return ::testing::AssertionSuccess();
}

// `fields[i]` says what to compare for frame i.
inline ::testing::AssertionResult SameFramesIn(const std::vector<KeptFrame>& expected,
                                               const std::vector<KeptFrame>& actual,
                                               const std::vector<uint32_t>& fields) {
    // Equal counts must be settled first, because the loop indexes both lists by the size of the
    // expected one.
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure() << expected.size() << " frames expected, " << actual.size() << " came";
    // A mask list shorter than the frames is allowed: frames beyond its end get mask 0.
    for (size_t i = 0; i < expected.size(); ++i) {
        ::testing::AssertionResult same = SameFrameIn(expected[i], actual[i], i < fields.size() ? fields[i] : 0);
        if (!same) return ::testing::AssertionFailure() << "frame " << i << ": " << same.message();
    }
    return ::testing::AssertionSuccess();
}

// The start-code format, by head code (the frame's fourth byte).
inline std::vector<uint32_t> StartCodeFieldsSet(const std::vector<KeptFrame>& frames, int variant) {
    // Only variant 1 selects the second code table; every other value uses the first.
    const NAVO_STREAM::TypeCodes& codes = NAVO_STREAM::kCodeTables[variant == 1 ? 1 : 0];
    // The codes are narrowed to uint8_t so that they compare equal to a byte taken from the frame.
    const uint8_t keyCode = uint8_t(codes.key), pCode = uint8_t(codes.p);
    const uint8_t bCode = uint8_t(codes.b), audioCode = uint8_t(codes.audio);
    const uint8_t extKeyCode = uint8_t(NAVO_STREAM::kStartCodeExtKey), extPCode = uint8_t(NAVO_STREAM::kStartCodeExtP);
    const uint8_t extAudioCode = uint8_t(NAVO_STREAM::kStartCodeExtAudio);
    const uint8_t dataCode = uint8_t(NAVO_STREAM::kStartCodeData);
    std::vector<uint32_t> out;
    // Carries over from frame to frame, so the list has to start at the beginning of the stream
    // and keep its order; a later part passed alone would start as if no key frame had come.
    bool keySeen = false;
    for (const KeptFrame& f : frames) {
        // A dropped record has an empty frame, so the size check gives it code 0 instead of
        // reading past the end.
        const uint8_t code = f.frame.size() >= 4 ? f.frame[3] : 0;
        const char* kind = nullptr;
        if (code == keyCode || code == extKeyCode) {
            kind = "key";
            // Set before the mask is looked up, so the key frame itself already gets the
            // additional fields. For P, key, P the first P gets the plain mask, and the key frame
            // and second P get the extended ones.
            keySeen = true;
        } else if (code == bCode) {
            kind = "type three";
        } else if (code == pCode || code == extPCode) {
            kind = "P";
        } else if (code == audioCode) {
            kind = "audio";
        } else if (code == extAudioCode) {
            kind = "extended audio";
        } else if (code == dataCode) {
            kind = "data";
        }
        // An unrecognised code gets mask 0 without failing the test, unlike a kind name missing
        // from the table. An entry is pushed either way, keeping mask i in step with frame i.
        out.push_back(kind != nullptr ? FieldsOfKind(STREAM_TYPE_STARTCODE, kind, keySeen) : 0);
    }
    return out;
}

// The DHAV and JFAV formats (one table for both), by media and frame type.
inline std::vector<uint32_t> AvFrameFieldsSet(const std::vector<KeptFrame>& frames) {
    std::vector<uint32_t> out;
    for (const KeptFrame& f : frames) {
        // Any media type other than video or audio is treated as data.
        const char* kind = "data";
        if (f.info.nMediaType == FRAME_MEDIA_VIDEO)
            kind = f.info.nFrameType == 0 ? "key" : "P or B";
        else if (f.info.nMediaType == FRAME_MEDIA_AUDIO)
            kind = "audio";
        // The kind comes from the record and not from the frame bytes, so dropped records are
        // classified too.
        out.push_back(FieldsOfKind(STREAM_TYPE_DHAV, kind));
    }
    return out;
}

// AVI, by media type.
inline std::vector<uint32_t> AviFieldsSet(const std::vector<KeptFrame>& frames) {
    std::vector<uint32_t> out;
    for (const KeptFrame& f : frames) {
        // Stays 0 for other media types, where AvFrameFieldsSet would look up the data kind.
        uint32_t fields = 0;
        if (f.info.nMediaType == FRAME_MEDIA_VIDEO)
            fields = FieldsOfKind(STREAM_TYPE_AVI, "video");
        else if (f.info.nMediaType == FRAME_MEDIA_AUDIO)
            fields = FieldsOfKind(STREAM_TYPE_AVI, "audio");
        out.push_back(fields);
    }
    return out;
}

}  // namespace kelvara_test
