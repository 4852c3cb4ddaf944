#include "AviHeader.h"

#include "../core/ByteReader.h"
#include "../core/CodecNumbers.h"
#include "../formats/AviChunkIds.h"

namespace NAVO_STREAM {

namespace {

// Bytes behind each tag that its reading needs.
constexpr uint32_t kMainHeaderBytes = 44;
constexpr uint32_t kHandlerBytes = 4;
constexpr uint32_t kAudioFormatBytes = 21;
// The main header's fields before the picture size are not looked at again.
constexpr uint32_t kMainHeaderResume = 36;

bool IsOneOf(uint32_t code, const uint32_t* codes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (codes[i] == code) return true;
    return false;
}

int32_t ReadLe16Signed(const uint8_t* p) { return int32_t(int16_t(uint16_t(ReadLe16(p)))); }

// `after` is the first byte behind the tag. Data after the chunk size: the
// microseconds per frame, and the picture size 32 bytes further on.
void ReadMainHeader(const uint8_t* after, AviDescription& description) {
    const int32_t microsPerFrame = int32_t(ReadLe32(after + 4));
    description.frameRate = microsPerFrame == 0 ? 0 : 1000000 / microsPerFrame;
    description.width = int32_t(ReadLe32(after + 36));
    description.height = int32_t(ReadLe32(after + 40));
}

// The video stream's handler code names its codec.
void ReadVideoHandler(const uint8_t* after, AviDescription& description) {
    static const uint32_t kH265Handlers[] = {0x68657631, 0x68323635, 0x68657663,
                                             0x48455631, 0x48323635, 0x48455643};  // hev1 h265 hevc HEV1 H265 HEVC
    static const uint32_t kH264Handlers[] = {0x68323634, 0x48323634};              // h264 H264
    const uint32_t handler = ReadBe32(after);
    if (IsOneOf(handler, kH265Handlers, 6))
        description.videoEncodeType = kEncodeH265;
    else if (IsOneOf(handler, kH264Handlers, 2))
        description.videoEncodeType = kEncodeH264;
}

void ReadAudioHandler(const uint8_t* after, AviDescription& description) {
    static const uint32_t kG711Handlers[] = {0x47373131, 0x67373131};  // G711 g711
    if (IsOneOf(ReadBe32(after), kG711Handlers, 2)) description.audioCodec = kAudioG711;
}

// The audio format after the chunk size: channels, samples per second and
// the block alignment, from which the bits per sample follow.
void ReadAudioFormat(const uint8_t* after, AviDescription& description) {
    description.channels = ReadLe16Signed(after + 6);
    description.sampleRate = int32_t(ReadLe32(after + 8));
    const int32_t blockAlign = ReadLe16Signed(after + 16);
    if (description.channels != 0)
        description.bitsPerSample = int32_t(uint32_t(blockAlign * 8) / uint32_t(description.channels));
}

// The parser takes 8 or 16 bits and rates from 4000 to 48000; anything else
// falls back to the common telephone format. G.711 samples are reported at
// twice their stored width.
void ApplyAudioDefaults(AviDescription& description) {
    if (description.bitsPerSample != 8 && description.bitsPerSample != 16) description.bitsPerSample = 8;
    const uint32_t rate = uint32_t(description.sampleRate);
    if (rate < 4000 || rate > 48000) description.sampleRate = 8000;
    if (description.audioCodec == kAudioG711) description.bitsPerSample *= 2;
}

}  // namespace

AviDescription ReadAviDescription(const uint8_t* data, uint32_t length, uint32_t from) {
    AviDescription description;
    bool audioHeaderSeen = false;
    uint32_t window = kRiffId;
    // `read` counts the bytes read so far; a tag's bytes after begin at data + read.
    for (uint32_t read = from + 1; read <= length; ++read) {
        window = window << 8 | data[read - 1];
        const uint8_t* after = data + read;
        const uint32_t bytesAfter = length - read;
        if (window == kAviMainHeaderId && bytesAfter >= kMainHeaderBytes) {
            ReadMainHeader(after, description);
            // The header's fields before the picture size do not pass through the window.
            read += kMainHeaderResume;
        } else if (window == kAviAudioStreamId && bytesAfter >= kHandlerBytes) {
            ReadAudioHandler(after, description);
            audioHeaderSeen = true;
        } else if (window == kAviStreamFormatId && bytesAfter >= kAudioFormatBytes && audioHeaderSeen) {
            // The first format behind an audio stream header is the audio format;
            // a format before it belongs to the video stream.
            ReadAudioFormat(after, description);
            break;
        } else if (window == kAviVideoStreamId && bytesAfter >= kHandlerBytes) {
            ReadVideoHandler(after, description);
        }
    }
    ApplyAudioDefaults(description);
    return description;
}

}  // namespace NAVO_STREAM
