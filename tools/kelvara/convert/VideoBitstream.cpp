/*
 * Reads H.264 and H.265 Annex B data to find what a container needs before the first picture: the
 * codec, the parameter sets and the picture size. Parameter sets are found by splitting the data
 * into units at their start codes, while the size comes from the libavcodec parser, which gets
 * whole frames in a padded copy.
 */
#include "VideoBitstream.h"

#include <algorithm>

namespace kelvara_tool {

namespace {

// Points into the caller's buffer and is valid only as long as that buffer is.
struct Unit {
    const uint8_t* data;  // the first byte after the start code
    size_t size;
};

// The units of an Annex B stream; a unit ends where the next start code
// (00 00 01, or 00 00 00 01) begins.
std::vector<Unit> UnitsOf(const uint8_t* data, size_t size) {
    std::vector<Unit> units;
    std::vector<size_t> starts, codeStarts;
    for (size_t i = 0; i + 2 < size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
        // The extra zero of a four-byte start code belongs to the code, not to the end of the unit
        // before it.
        codeStarts.push_back(i > 0 && data[i - 1] == 0 ? i - 1 : i);
        starts.push_back(i + 3);
        i += 2;
    }
    for (size_t u = 0; u < starts.size(); ++u) {
        const size_t end = u + 1 < starts.size() ? codeStarts[u + 1] : size;
        // Empty units are skipped, so UnitType can read the first byte of any unit.
        if (end > starts[u]) units.push_back({data + starts[u], end - starts[u]});
    }
    return units;
}

// The type sits in different bits of the first byte: 0x67 is type 7 in H.264, and 0x40 is type 32
// in H.265.
int UnitType(AVCodecID codec, const Unit& unit) {
    return codec == AV_CODEC_ID_HEVC ? (unit.data[0] >> 1) & 0x3F : unit.data[0] & 0x1F;
}

std::vector<int> ParameterSetTypes(AVCodecID codec) {
    if (codec == AV_CODEC_ID_HEVC) return {32, 33, 34};  // VPS, SPS, PPS
    return {7, 8};                                       // SPS, PPS
}

}  // namespace

std::optional<AVCodecID> VideoCodecOf(int32_t encodeType) {
    switch (encodeType) {
        case 2: return AV_CODEC_ID_H264;
        case 4: return AV_CODEC_ID_HEVC;
        default: return std::nullopt;
    }
}

// Sets are grouped by type in the order listed, whatever their order in the data, and each gets a
// four-byte start code. Repeated sets are all kept; if one type is missing the result is empty,
// which callers take as unable to start a stream.
std::vector<uint8_t> ParameterSetsOf(AVCodecID codec, const uint8_t* data, size_t size) {
    std::vector<uint8_t> sets;
    for (int wanted : ParameterSetTypes(codec)) {
        bool found = false;
        for (const Unit& unit : UnitsOf(data, size)) {
            if (UnitType(codec, unit) != wanted) continue;
            sets.insert(sets.end(), {0, 0, 0, 1});
            sets.insert(sets.end(), unit.data, unit.data + unit.size);
            found = true;
        }
        if (!found) return {};
    }
    return sets;
}

AccessUnitParser::AccessUnitParser(AVCodecID codec) {
    parser_ = av_parser_init(codec);
    context_ = avcodec_alloc_context3(nullptr);
    if (parser_ != nullptr) parser_->flags |= PARSER_FLAG_COMPLETE_FRAMES;
}

AccessUnitParser::~AccessUnitParser() {
    if (parser_ != nullptr) av_parser_close(parser_);
    avcodec_free_context(&context_);
}

AccessUnitParser::Result AccessUnitParser::Parse(const uint8_t* data, size_t size) {
    if (parser_ == nullptr || context_ == nullptr) return {};
    // The parser reads a little past the end of what it is given.
    padded_.assign(data, data + size);
    padded_.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    uint8_t* out = nullptr;
    int outSize = 0;
    av_parser_parse2(parser_, context_, &out, &outSize, padded_.data(), int(size), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    return {std::max(0, parser_->width), std::max(0, parser_->height), parser_->output_picture_number};
}

// A new parser is used for each call, so the data must itself contain the sequence parameters;
// without them the size stays zero and nothing is returned.
std::optional<PictureSize> PictureSizeOf(AVCodecID codec, const uint8_t* data, size_t size) {
    const AccessUnitParser::Result result = AccessUnitParser(codec).Parse(data, size);
    if (result.width == 0 || result.height == 0) return std::nullopt;
    return PictureSize{result.width, result.height};
}

}  // namespace kelvara_tool
