/*
 * Reads codec facts out of access units with libavcodec's parser and the ParameterSets collector,
 * without decoding pictures. AccessUnitParser carries its state from one Parse to the next, while
 * PictureSizeOf builds a new one per call and so knows only the unit it is given. What cannot be
 * found comes back as an empty or zero result.
 */
#include "VideoBitstream.h"

#include <algorithm>

#include "ParameterSets.h"

namespace kelvara_tool {

std::optional<AVCodecID> VideoCodecOf(VideoCodec codec) {
    switch (codec) {
        case VideoCodec::H264: return AV_CODEC_ID_H264;
        case VideoCodec::H265: return AV_CODEC_ID_HEVC;
        default: return std::nullopt;
    }
}

bool HoldsUnits(const uint8_t* data, size_t size) {
    // The bound asks for one byte behind the start code: 00 00 01 alone gives false, 00 00 01 65
    // gives true. A four-byte start code matches from its second zero.
    for (size_t i = 0; i + 3 < size; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return true;
    return false;
}

std::vector<uint8_t> ParameterSetsOf(AVCodecID codec, const uint8_t* data, size_t size) {
    ParameterSets sets(codec == AV_CODEC_ID_HEVC);
    sets.Note(data, size);
    if (!sets.Complete()) return {};
    const std::string units = sets.Latest();
    return std::vector<uint8_t>(units.begin(), units.end());
}

AccessUnitParser::AccessUnitParser(AVCodecID codec) {
    parser_ = av_parser_init(codec);
    context_ = avcodec_alloc_context3(nullptr);
    // Each call hands over a whole access unit, so the parser need not search for the frame's end.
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
    // The output buffer and return value go unused; the wanted values are left in the parser's own
    // fields.
    av_parser_parse2(parser_, context_, &out, &outSize, padded_.data(), int(size), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    return {std::max(0, parser_->width), std::max(0, parser_->height), parser_->output_picture_number};
}

std::optional<PictureSize> PictureSizeOf(AVCodecID codec, const uint8_t* data, size_t size) {
    const AccessUnitParser::Result result = AccessUnitParser(codec).Parse(data, size);
    if (result.width == 0 || result.height == 0) return std::nullopt;
    return PictureSize{result.width, result.height};
}

}  // namespace kelvara_tool
