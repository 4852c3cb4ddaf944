// What the container needs to know about an H.264 or H.265 elementary stream
// (Annex B, start codes before every unit), read from the stream itself: the
// parameter sets for the codec configuration and the picture size they give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "Codecs.h"

namespace kelvara_tool {

// The codec libavcodec knows the video by, for the codecs that are carried
// (H.264 and H.265).
std::optional<AVCodecID> VideoCodecOf(VideoCodec codec);

// True when a unit follows a start code somewhere in `data`: the muxers keep
// only such units, so a frame without one would be written empty.
bool HoldsUnits(const uint8_t* data, size_t size);

// The parameter sets of an access unit (H.264: SPS and PPS; H.265: VPS, SPS
// and PPS; the last of each kind), each behind a four-byte start code; empty
// unless every kind is there.
std::vector<uint8_t> ParameterSetsOf(AVCodecID codec, const uint8_t* data, size_t size);

// libavcodec's parser over whole access units, one at a time; it keeps the
// parameter sets it has seen for the units after them.
class AccessUnitParser {
public:
    explicit AccessUnitParser(AVCodecID codec);
    ~AccessUnitParser();
    AccessUnitParser(const AccessUnitParser&) = delete;
    AccessUnitParser& operator=(const AccessUnitParser&) = delete;

    struct Result {
        int width = 0, height = 0;  // the displayed picture size, 0 when not known
        int pictureOrder = 0;       // the picture order count
    };
    Result Parse(const uint8_t* data, size_t size);

private:
    AVCodecParserContext* parser_ = nullptr;
    AVCodecContext* context_ = nullptr;
    std::vector<uint8_t> padded_;
};

struct PictureSize {
    int width = 0, height = 0;
};
// The displayed picture size that the sequence parameter set of a key
// frame's access unit gives, read by libavcodec's parser.
std::optional<PictureSize> PictureSizeOf(AVCodecID codec, const uint8_t* data, size_t size);

}  // namespace kelvara_tool
