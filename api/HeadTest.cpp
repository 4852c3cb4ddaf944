/*
 * Builds a format's real parser just to borrow its head test and anchor, so that a search agrees
 * with the parser's own hunt. Create accepts three formats and sets the code variant as the handle
 * does.
 */
#include "HeadTest.h"

#include <new>

#include "../core/ByteReader.h"
#include "../core/WorkBuffer.h"
#include "../formats/FormatTable.h"

namespace NAVO_STREAM {

std::unique_ptr<HeadTest> HeadTest::Create(int32_t streamType, int32_t variant) {
    if (streamType != STREAM_TYPE_STARTCODE && streamType != STREAM_TYPE_DHAV && streamType != STREAM_TYPE_JFAV)
        return nullptr;
    const FormatDescriptor* format = FormatOf(streamType);
    if (format == nullptr) return nullptr;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kWorkBufferSize]);
    if (buffer == nullptr) return nullptr;
    std::unique_ptr<StreamParser> parser = format->makeParser(buffer.get(), AviDescription{}, ReadingSetup{});
    if (parser == nullptr) return nullptr;
    // The variant chooses the codes as it does for the handle's parser.
    if (format->takesCodeVariant) parser->SetCodeVariant(variant);
    return std::unique_ptr<HeadTest>(new (std::nothrow) HeadTest(std::move(buffer), std::move(parser)));
}

// The buffer is declared before the parser, so it is destroyed after the parser that points into
// it.
HeadTest::HeadTest(std::unique_ptr<uint8_t[]> buffer, std::unique_ptr<StreamParser> formatParser)
    : workBuffer(std::move(buffer)), parser(std::move(formatParser)) {}

HeadTest::~HeadTest() = default;

// Four bytes must be readable at the given place. Bytes 00 00 01 67, for example, become the word
// 0x00000167.
bool HeadTest::IsHeadAt(const uint8_t* head) const {
    // The hunt's register holds the earliest byte on top.
    const uint32_t word = ReadBe32(head);
    return parser->IsFrameHead(&word);
}

}  // namespace NAVO_STREAM
