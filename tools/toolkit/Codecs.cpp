#include "Codecs.h"

#include <cctype>

#include "api/FrameReader.h"

namespace kelvara_tool {

namespace {

constexpr int32_t kG711ALaw = NAVO_STREAM::kAudioG711;
constexpr int32_t kG711MuLaw = NAVO_STREAM::kAudioG711MuLaw;
constexpr int32_t kG711MuLawAsRecorded = NAVO_STREAM::kAudioG711MuLawAsRecorded;

}  // namespace

const char* VideoCodecName(int32_t encodeType) {
    switch (encodeType) {
        case NAVO_STREAM::kEncodeH264: return "H.264";
        case NAVO_STREAM::kEncodeH265: return "H.265";
        default: return nullptr;
    }
}

const char* AudioCodecName(int32_t encodeType) {
    switch (encodeType) {
        case kG711ALaw: return "G.711 A-law";
        case kG711MuLaw:
        case kG711MuLawAsRecorded: return "G.711 µ-law";
        default: return nullptr;
    }
}

int32_t StoredBitsPerSample(int32_t encodeType, int32_t recordBits) {
    return encodeType == kG711ALaw || encodeType == kG711MuLaw || encodeType == kG711MuLawAsRecorded ? 8 : recordBits;
}

std::string HandlerText(uint32_t handler) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char(handler >> shift);
        text += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    }
    return text;
}

const char* HandlerCodecName(uint32_t handler) {
    std::string lower = HandlerText(handler);
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "h264" || lower == "avc1" || lower == "x264") return "H.264";
    if (lower == "hevc" || lower == "hev1" || lower == "h265" || lower == "hvc1") return "H.265";
    return nullptr;
}

const char* FormatTagName(uint32_t tag) {
    switch (tag) {
        case 1: return "PCM";
        case 6: return "G.711 A-law";
        case 7: return "G.711 µ-law";
        default: return nullptr;
    }
}

}  // namespace kelvara_tool
