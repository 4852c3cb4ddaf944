// How a picture is coded, read from the picture's own header: an AVI chunk
// carries no frame kind, and the library's record tells a key frame only by
// the parameter sets it opens with, so it calls every other H.264 or H.265
// picture P (B pictures too) and no MPEG-4 Part 2 or MJPEG picture I.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "Codecs.h"

namespace kelvara_tool {

enum class PictureCoding { Intra, Predicted, Bipredicted };

class PictureCodingReader {
public:
    // The coding of the picture in `payload` (an H.264 or H.265 access unit
    // in start codes, an MPEG-4 Part 2 video object plane, or a JPEG image);
    // nothing where its header cannot be read within the payload. H.265
    // picture parameter sets met are remembered for the pictures after them.
    std::optional<PictureCoding> Of(VideoCodec codec, const uint8_t* payload, size_t length);

private:
    std::optional<PictureCoding> OfH264(const uint8_t* payload, size_t length) const;
    std::optional<PictureCoding> OfH265(const uint8_t* payload, size_t length);

    // H.265: the extra slice header bits that each picture parameter set
    // names, by its number (none until a set says otherwise).
    uint8_t extraSliceHeaderBits_[64] = {};
};

}  // namespace kelvara_tool
