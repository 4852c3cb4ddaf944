/*
 * Turns the numbers and codes found in recordings into codecs and printable names by fixed lookups
 * that keep no state between calls. Video numbers and four-character codes are first mapped to a
 * VideoCodec, and one switch then names it, so both routes give the same text. Audio numbers and
 * AVI format tags are named directly. An unrecognised value gives Unknown or a null name, which a
 * caller must check before using it as text.
 */
#include "Codecs.h"

#include <cctype>

#include "api/FrameReader.h"

namespace kelvara_tool {

namespace {

constexpr int32_t kG711ALaw = NAVO_STREAM::kAudioG711;
constexpr int32_t kG711MuLaw = NAVO_STREAM::kAudioG711MuLaw;
constexpr int32_t kG711MuLawAsRecorded = NAVO_STREAM::kAudioG711MuLawAsRecorded;

// The cast keeps bytes above 127 from reaching std::tolower as negative values, for which its
// behaviour is undefined.
std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

const char* VideoCodecName(int32_t encodeType) { return VideoCodecName(VideoCodecOfNumber(encodeType)); }

const char* AudioCodecName(int32_t encodeType) {
    switch (encodeType) {
        case kG711ALaw: return "G.711 A-law";
        case kG711MuLaw:
        case kG711MuLawAsRecorded: return "G.711 µ-law";
        default: return nullptr;
    }
}

// Both µ-law numbers count as G.711 here, so a record that states 16 bits still gives 8; for other
// codecs the record's own figure passes through unchecked.
int32_t StoredBitsPerSample(int32_t encodeType, int32_t recordBits) {
    return encodeType == kG711ALaw || encodeType == kG711MuLaw || encodeType == kG711MuLawAsRecorded ? 8 : recordBits;
}

const char* VideoCodecName(VideoCodec codec) {
    switch (codec) {
        case VideoCodec::H264: return "H.264";
        case VideoCodec::H265: return "H.265";
        case VideoCodec::Mpeg4Part2: return "MPEG-4 Part 2";
        case VideoCodec::Mjpeg: return "MJPEG";
        case VideoCodec::Unknown: break;
    }
    return nullptr;
}

VideoCodec VideoCodecOfNumber(int32_t encodeType) {
    switch (encodeType) {
        case NAVO_STREAM::kEncodeH264: return VideoCodec::H264;
        case NAVO_STREAM::kEncodeH265: return VideoCodec::H265;
        default: return VideoCodec::Unknown;
    }
}

VideoCodec VideoCodecOfCode(uint32_t code) {
    // Entries must be lower case and four characters long, since they are compared with the
    // lowered text of a whole code.
    static const struct {
        const char* code;
        VideoCodec codec;
    } kCodes[] = {
        {"h264", VideoCodec::H264},       {"avc1", VideoCodec::H264},       {"x264", VideoCodec::H264},
        {"hevc", VideoCodec::H265},       {"hev1", VideoCodec::H265},       {"h265", VideoCodec::H265},
        {"hvc1", VideoCodec::H265},       {"x265", VideoCodec::H265},       {"fmp4", VideoCodec::Mpeg4Part2},
        {"xvid", VideoCodec::Mpeg4Part2}, {"divx", VideoCodec::Mpeg4Part2}, {"dx50", VideoCodec::Mpeg4Part2},
        {"mp4v", VideoCodec::Mpeg4Part2}, {"mjpg", VideoCodec::Mjpeg},      {"avrn", VideoCodec::Mjpeg},
    };
    const std::string lower = Lower(HandlerText(code));
    for (const auto& entry : kCodes)
        if (lower == entry.code) return entry.codec;
    return VideoCodec::Unknown;
}

std::string HandlerText(uint32_t handler) {
    std::string text;
    // The highest byte comes first, so 0x48323634 reads "H264"; a code read from a file must be
    // assembled in that order to match the table.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char(handler >> shift);
        text += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    }
    return text;
}

const char* FormatTagName(uint32_t tag) {
    switch (tag) {
        case kFormatTagPcm: return "PCM";
        case kFormatTagALaw: return "G.711 A-law";
        case kFormatTagMuLaw: return "G.711 µ-law";
        case kFormatTagMp2: return "MP2";
        case kFormatTagMp3: return "MP3";
        case kFormatTagAac: return "AAC";
        case kFormatTagAc3: return "AC-3";
        default: return nullptr;
    }
}

// The extensible format's extra bytes: valid bits (2), channel mask (4), and
// the subformat's identifier, whose first two bytes are the format tag.
uint32_t FormatTagOf(const NAVO_STREAM::AviStreamFacts& audio) {
    constexpr size_t kSubformatAt = 6;
    // Both tag bytes must be present, so at least 8 extra bytes are needed; with fewer, the
    // extensible tag itself is returned, which has no name and does not count as constant rate.
    if (audio.compression != kFormatTagExtensible || audio.extra.size() < kSubformatAt + 2) return audio.compression;
    // The tag is stored low byte first: bytes 55 00 give 0x0055, MP3.
    return uint32_t(audio.extra[kSubformatAt]) | uint32_t(audio.extra[kSubformatAt + 1]) << 8;
}

// Pass the tag from FormatTagOf, not the raw compression field, or extensible PCM is answered with
// false.
bool IsConstantRateFormat(uint32_t tag) {
    return tag == kFormatTagPcm || tag == kFormatTagALaw || tag == kFormatTagMuLaw;
}

}  // namespace kelvara_tool
