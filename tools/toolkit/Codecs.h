// Names for the codec numbers that records carry, and the audio's sample
// size as it is stored.
#pragma once

#include <cstdint>
#include <string>

namespace kelvara_tool {

// "H.264", "H.265"; null for a number without a name.
const char* VideoCodecName(int32_t encodeType);
// "G.711 A-law", "G.711 µ-law", "PCM"; null for a number without a name.
const char* AudioCodecName(int32_t encodeType);
// The bits of one stored sample: G.711 is 8-bit on the wire, whatever width
// the record gives for it once decoded.
int32_t StoredBitsPerSample(int32_t encodeType, int32_t recordBits);

// An AVI stream header's handler code, and the video codec it names.
std::string HandlerText(uint32_t handler);
const char* HandlerCodecName(uint32_t handler);
// An AVI audio format tag's name (1 PCM, 6 A-law, 7 µ-law).
const char* FormatTagName(uint32_t tag);

}  // namespace kelvara_tool
