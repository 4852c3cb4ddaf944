/*
 * Maps what is known of an audio frame to the libavcodec codec that carries it, or to nothing.
 * AudioCodecOf is the way in: AVI goes by format tag and, for PCM, sample width, the other streams
 * by codec number. UncarriedAudioName words the codec for a refusal. Nothing here keeps state.
 */
#include "AudioCodecs.h"

#include "api/FrameReader.h"

namespace kelvara_tool {

namespace {

constexpr AudioCodec kAlaw{AV_CODEC_ID_PCM_ALAW, "G.711 A-law", 1};
constexpr AudioCodec kMulaw{AV_CODEC_ID_PCM_MULAW, "G.711 µ-law", 1};
// 8-bit PCM is unsigned, while the wider widths are signed and little-endian.
constexpr AudioCodec kPcm8{AV_CODEC_ID_PCM_U8, "8-bit PCM", 1};
constexpr AudioCodec kPcm16{AV_CODEC_ID_PCM_S16LE, "16-bit PCM", 2};
constexpr AudioCodec kPcm24{AV_CODEC_ID_PCM_S24LE, "24-bit PCM", 3};
constexpr AudioCodec kPcm32{AV_CODEC_ID_PCM_S32LE, "32-bit PCM", 4};
constexpr AudioCodec kMp2{AV_CODEC_ID_MP2, "MP2", 0};
constexpr AudioCodec kMp3{AV_CODEC_ID_MP3, "MP3", 0};
constexpr AudioCodec kAac{AV_CODEC_ID_AAC, "AAC", 0};
constexpr AudioCodec kAc3{AV_CODEC_ID_AC3, "AC-3", 0};

// Widths are matched exactly: 12 bits, or the 0 that stands for an unknown width, gives no codec.
std::optional<AudioCodec> PcmOf(int32_t bits) {
    switch (bits) {
        case 8: return kPcm8;
        case 16: return kPcm16;
        case 24: return kPcm24;
        case 32: return kPcm32;
        default: return std::nullopt;
    }
}

std::optional<AudioCodec> AviAudioCodecOf(uint32_t formatTag, int32_t bits) {
    switch (formatTag) {
        case kFormatTagPcm: return PcmOf(bits);
        case kFormatTagALaw: return kAlaw;
        case kFormatTagMuLaw: return kMulaw;
        case kFormatTagMp2: return kMp2;
        case kFormatTagMp3: return kMp3;
        case kFormatTagAac: return kAac;
        case kFormatTagAc3: return kAc3;
        default: return std::nullopt;
    }
}

}  // namespace

std::optional<AudioCodec> AudioCodecOf(const FrameFacts& facts, int32_t streamType) {
    // -1 stands for a missing number and matches none of the cases below.
    const int32_t encodeType = facts.encodeType.value_or(-1);
    if (streamType == STREAM_TYPE_AVI) {
        // A tag that is present decides alone: an unknown one gives no codec, with no fallback on
        // the numbers.
        if (facts.formatTag) return AviAudioCodecOf(*facts.formatTag, facts.bitsPerSample.value_or(0));
        if (encodeType == NAVO_STREAM::kAudioG711) return kAlaw;
        // An absent bitsPerSample compares unequal to 16, so it is refused too.
        if (encodeType == NAVO_STREAM::kAudioOther && facts.bitsPerSample == 16) return kPcm16;
        return std::nullopt;
    }
    switch (encodeType) {
        case NAVO_STREAM::kAudioG711: return kAlaw;
        case NAVO_STREAM::kAudioG711MuLawAsRecorded:
        case NAVO_STREAM::kAudioG711MuLaw: return kMulaw;
        default: return std::nullopt;
    }
}

std::string UncarriedAudioName(const FrameFacts& facts) {
    if (facts.formatTag) {
        char tag[16];
        std::snprintf(tag, sizeof tag, "0x%04X", unsigned(*facts.formatTag));
        const std::string bits = facts.bitsPerSample ? ", " + std::to_string(*facts.bitsPerSample) + " bits" : "";
        // With tag 1 and 12 bits, a frame without a codec name gives "format tag 0x0001, 12 bits";
        // with one, the name comes first and the tag goes in brackets.
        return facts.codecName != nullptr ? std::string(facts.codecName) + bits + " (format tag " + tag + ")"
                                          : std::string("format tag ") + tag + bits;
    }
    return "codec " + std::to_string(facts.encodeType.value_or(-1));
}

}  // namespace kelvara_tool
