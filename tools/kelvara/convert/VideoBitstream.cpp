#include "VideoBitstream.h"

#include <memory>

namespace kelvara_tool {

namespace {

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
        codeStarts.push_back(i > 0 && data[i - 1] == 0 ? i - 1 : i);
        starts.push_back(i + 3);
        i += 2;
    }
    for (size_t u = 0; u < starts.size(); ++u) {
        const size_t end = u + 1 < starts.size() ? codeStarts[u + 1] : size;
        if (end > starts[u]) units.push_back({data + starts[u], end - starts[u]});
    }
    return units;
}

int UnitType(AVCodecID codec, const Unit& unit) {
    return codec == AV_CODEC_ID_HEVC ? (unit.data[0] >> 1) & 0x3F : unit.data[0] & 0x1F;
}

std::vector<int> ParameterSetTypes(AVCodecID codec) {
    if (codec == AV_CODEC_ID_HEVC) return {32, 33, 34};  // VPS, SPS, PPS
    return {7, 8};                                       // SPS, PPS
}

struct ParserCloser {
    void operator()(AVCodecParserContext* parser) const { av_parser_close(parser); }
};
struct ContextCloser {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};

}  // namespace

std::optional<AVCodecID> VideoCodecOf(int32_t encodeType) {
    switch (encodeType) {
        case 2: return AV_CODEC_ID_H264;
        case 4: return AV_CODEC_ID_HEVC;
        default: return std::nullopt;
    }
}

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

std::optional<PictureSize> PictureSizeOf(AVCodecID codec, const std::vector<uint8_t>& parameterSets,
                                         const uint8_t* data, size_t size) {
    std::unique_ptr<AVCodecParserContext, ParserCloser> parser(av_parser_init(codec));
    std::unique_ptr<AVCodecContext, ContextCloser> context(avcodec_alloc_context3(nullptr));
    if (!parser || !context) return std::nullopt;
    parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    // The parser wants padding behind its input.
    std::vector<uint8_t> unit(parameterSets);
    unit.insert(unit.end(), data, data + size);
    const size_t length = unit.size();
    unit.resize(length + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    uint8_t* out = nullptr;
    int outSize = 0;
    av_parser_parse2(parser.get(), context.get(), &out, &outSize, unit.data(), int(length), AV_NOPTS_VALUE,
                     AV_NOPTS_VALUE, 0);
    if (parser->width <= 0 || parser->height <= 0) return std::nullopt;
    return PictureSize{parser->width, parser->height};
}

}  // namespace kelvara_tool
