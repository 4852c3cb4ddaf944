// One container parser fed directly, on a work buffer of exactly the size the
// handle gives it, so that any write past it is caught.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzDriver.h"
#include "core/WorkBuffer.h"

namespace kelvara_fuzz {

inline constexpr int32_t kParserVariants[4] = {0, 1, 1, -2};

template <typename Parser>
class ParserHost {
public:
    template <typename... Extra>
    ParserHost(uint8_t* workBuffer, uint8_t config, bool takesVariant, const Extra&... extra)
        : buffer(workBuffer), parser(workBuffer, extra...) {
        if (takesVariant) parser.SetCodeVariant(kParserVariants[config & 3]);
    }

    int32_t Feed(uint8_t* data, uint32_t length) { return parser.InputData(data, length); }
    const H264_FRAME_INFO* Next() { return parser.GetNextFrame(); }
    const H264_FRAME_INFO* NextKey() { return parser.GetNextKeyFrame(); }
    void Reset(int32_t mode, int32_t) {
        if (parser.Reset(mode) != 0) Fail("Reset did not return 0");
    }
    void BadCalls() {
        uint8_t byte = 0;
        if (parser.InputData(nullptr, 16) != -1) Fail("null data was taken");
        if (parser.InputData(&byte, 0) != -1) Fail("an empty chunk was taken");
    }
    const uint8_t* WorkBuffer() const { return buffer; }
    int32_t Type() const { return STREAM_TYPE_AUTO; }

private:
    uint8_t* buffer;
    Parser parser;
};

inline uint8_t* SharedWorkBuffer() {
    // One buffer for the whole run: allocating 1.5 MB per input would cost
    // more than the parsing. Its contents carry no meaning between inputs.
    static const std::unique_ptr<uint8_t[]> workBuffer(new uint8_t[NAVO_STREAM::kWorkBufferSize]);
    return workBuffer.get();
}

// `extra` goes to the parser's constructor behind the work buffer.
template <typename Parser, typename... Extra>
int FuzzParser(const uint8_t* data, size_t size, bool takesVariant, const Extra&... extra) {
    if (size < 1) return 0;
    ParserHost<Parser> host(SharedWorkBuffer(), data[0], takesVariant, extra...);
    Driver<ParserHost<Parser>> driver(host);
    driver.Run(data, size);
    return 0;
}

}  // namespace kelvara_fuzz
