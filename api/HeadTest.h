// The heads of a named format as its own parser knows them, for a host that
// searches many bytes at once for the places where a frame of one of several
// formats may begin (the carve): the bytes that every head holds at one
// place (the parser hunt's anchor) and the parser's own test of four bytes.
// A place the host passes over because no anchor holds there is one the
// parser's hunt would pass over too; a place the test refuses is one where
// the parser's hunt would not stop.
#pragma once

#include <cstdint>
#include <memory>

#include "../core/StreamParser.h"

namespace NAVO_STREAM {

class HeadTest {
public:
    // STREAM_TYPE_STARTCODE (in the code variant given), STREAM_TYPE_DHAV or
    // STREAM_TYPE_JFAV; null for any other type or when memory runs out.
    static std::unique_ptr<HeadTest> Create(int32_t streamType, int32_t variant);
    ~HeadTest();
    HeadTest(const HeadTest&) = delete;
    HeadTest& operator=(const HeadTest&) = delete;

    // Absent where any place may begin a head.
    const HeadAnchor& Anchor() const { return parser->Anchor(); }
    // Whether the four bytes at `head` are a head of the format.
    bool IsHeadAt(const uint8_t* head) const;

private:
    HeadTest(std::unique_ptr<uint8_t[]> buffer, std::unique_ptr<StreamParser> formatParser);

    // The parser borrows a work buffer as every parser does; it is never fed,
    // so the buffer is never touched.
    std::unique_ptr<uint8_t[]> workBuffer;
    std::unique_ptr<StreamParser> parser;
};

}  // namespace NAVO_STREAM
