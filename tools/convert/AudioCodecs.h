// The audio codecs that a recording's audio frames can be carried as, from
// the frame's facts: the library's codec number, and for AVI the format tag
// of the stream's format.
//
// DHAV, JFAV and start-code: 14 is G.711 A-law; 22 (and 10, the number a JFAV
// head gives it) G.711 µ-law. AVI: the format tag names the codec (1 PCM of
// 8, 16, 24 or 32 bits, 6 A-law, 7 µ-law, 0x50 MP2, 0x55 MP3, 0xFF AAC,
// 0x2000 AC-3); a file without one falls back on the numbers, 14 as A-law and
// 15 with 16 bits per sample as 16-bit PCM. Every other codec is one the tool
// does not carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "FrameFacts.h"

namespace kelvara_tool {

struct AudioCodec {
    AVCodecID id;
    const char* name;
    int bytesPerSample;  // per channel; 0 for a compressed codec, whose frames say their own length
};

std::optional<AudioCodec> AudioCodecOf(const FrameFacts& facts, int32_t streamType);

// What the refusal to carry a frame's audio calls its codec: "MP2", "codec 15".
std::string UncarriedAudioName(const FrameFacts& facts);

}  // namespace kelvara_tool
