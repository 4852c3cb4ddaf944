// Names for the codec numbers that records carry, the video codecs that a
// stream header's codes name, the audio formats of AVI files, and the
// audio's sample size as it is stored. (The codec a key frame's own
// parameter sets show is read in ParameterSets.h.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "api/FrameReader.h"

namespace kelvara_tool {

// "H.264", "H.265"; null for a number without a name.
const char* VideoCodecName(int32_t encodeType);
// "G.711 A-law", "G.711 µ-law"; null for a number without a name.
const char* AudioCodecName(int32_t encodeType);
// The bits of one stored sample: G.711 is 8-bit on the wire, whatever width
// the record gives for it once decoded.
int32_t StoredBitsPerSample(int32_t encodeType, int32_t recordBits);

// The video codecs the tool tells apart. Only H.264 and H.265 are cut into
// frames and carried; the others are named so that a user learns what the
// recording holds.
enum class VideoCodec { Unknown, H264, H265, Mpeg4Part2, Mjpeg };

// "H.264", "H.265", "MPEG-4 Part 2", "MJPEG"; null for Unknown.
const char* VideoCodecName(VideoCodec codec);
// The codec of the library's codec number (2 H.264, 4 H.265).
VideoCodec VideoCodecOfNumber(int32_t encodeType);
// The codec that an AVI handler or compression code names, in either case
// ("avc1", "H264", "hvc1", "HEVC", "FMP4", "MJPG", ...).
VideoCodec VideoCodecOfCode(uint32_t code);

// An AVI stream header's handler code as text, non-printing bytes as '?'.
std::string HandlerText(uint32_t handler);
// An AVI audio format tag's name (1 PCM, 6 A-law, 7 µ-law, 0x50 MP2, 0x55 MP3,
// 0xFF AAC, 0x2000 AC-3).
const char* FormatTagName(uint32_t tag);

// The AVI audio format tags the tool knows.
constexpr uint32_t kFormatTagPcm = 0x0001;
constexpr uint32_t kFormatTagALaw = 0x0006;
constexpr uint32_t kFormatTagMuLaw = 0x0007;
constexpr uint32_t kFormatTagMp2 = 0x0050;
constexpr uint32_t kFormatTagMp3 = 0x0055;
constexpr uint32_t kFormatTagAac = 0x00FF;
constexpr uint32_t kFormatTagAc3 = 0x2000;
constexpr uint32_t kFormatTagExtensible = 0xFFFE;
// The audio format's tag; for an extensible format (24-bit or multichannel
// PCM) the tag its subformat names.
uint32_t FormatTagOf(const NAVO_STREAM::AviStreamFacts& audio);
// Formats whose bytes run at a constant rate, so that their time is their
// byte count over the bytes of a second.
bool IsConstantRateFormat(uint32_t tag);

}  // namespace kelvara_tool
