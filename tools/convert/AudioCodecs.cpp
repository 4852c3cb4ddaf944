#include "AudioCodecs.h"

#include "api/FrameReader.h"

namespace kelvara_tool {

namespace {

constexpr AudioCodec kAlaw{AV_CODEC_ID_PCM_ALAW, "G.711 A-law", 1};
constexpr AudioCodec kMulaw{AV_CODEC_ID_PCM_MULAW, "G.711 µ-law", 1};
constexpr AudioCodec kPcm16{AV_CODEC_ID_PCM_S16LE, "16-bit PCM", 2};

}  // namespace

std::optional<AudioCodec> AudioCodecOf(int32_t encodeType, int32_t bitsPerSample, int32_t streamType) {
    if (streamType == STREAM_TYPE_AVI) {
        if (encodeType == NAVO_STREAM::kAudioG711) return kAlaw;
        if (encodeType == NAVO_STREAM::kAudioOther && bitsPerSample == 16) return kPcm16;
        return std::nullopt;
    }
    switch (encodeType) {
        case NAVO_STREAM::kAudioG711: return kAlaw;
        case NAVO_STREAM::kAudioG711MuLawAsRecorded:
        case NAVO_STREAM::kAudioG711MuLaw: return kMulaw;
        default: return std::nullopt;
    }
}

}  // namespace kelvara_tool
