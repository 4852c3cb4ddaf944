// What the tool reads for itself from the bytes of a frame's head in the
// input: the fields the library does not hand out (a DHAV or JFAV head's
// channel and millisecond counter), and enough of each format's heads to find
// one in the input, to tell where the frame that it begins ends, and whether
// another head follows a frame.
#pragma once

#include <cstdint>
#include <optional>

#include "Input.h"
#include "formats/AvFrameHeader.h"

namespace kelvara_tool {

enum class Format { Unknown, DhavFamily, StartCode, Avi };

Format FormatOf(int32_t streamType);

// The 24-byte head of a DHAV or JFAV frame.
struct AvHead {
    uint8_t type;
    uint8_t channel;    // byte 6: the camera the frame comes from
    uint32_t sequence;  // bytes 8-11
    uint32_t length;    // bytes 12-15: the whole frame
    uint32_t date;      // bytes 16-19: the packed date word
    uint16_t counter;   // bytes 20-21: milliseconds, wrapping
    bool checksumOk;    // byte 23 is the sum of bytes 0-22
};
constexpr uint64_t kAvHeadSize = NAVO_STREAM::kAvHeaderLength;

// The head at `offset`, when its 24 bytes are in memory.
std::optional<AvHead> ReadAvHead(const StreamBytes& bytes, uint64_t offset);

class HeadFinder {
public:
    // `variant` chooses the start-code format's codes.
    HeadFinder(Format format, int32_t variant) : format_(format), variant_(variant) {}

    // True when the four bytes at `offset` begin a head of the format.
    bool BeginsHead(const StreamBytes& bytes, uint64_t offset) const;
    // True when a head of the format that the library takes begins at
    // `offset` (a DHAV or JFAV head only with its whole header in memory).
    bool IsHeadAt(const StreamBytes& bytes, uint64_t offset) const;
    // The first such head at `from` or after it.
    std::optional<uint64_t> FindHead(const StreamBytes& bytes, uint64_t from) const;
    // The first place at `from` or after it where the `count` bytes at `pattern` lie.
    static std::optional<uint64_t> FindBytes(const StreamBytes& bytes, uint64_t from, const uint8_t* pattern,
                                             size_t count);
    // True when what lies at `offset`, as far as it is in memory, may begin
    // the next head (or nothing is in memory there).
    bool HeadMayFollowAt(const StreamBytes& bytes, uint64_t offset) const;
    // Where the frame whose head lies at `offset` ends by its head, when its
    // head says; none when its header is cut off.
    std::optional<uint64_t> FrameEnd(const StreamBytes& bytes, uint64_t offset) const;

private:
    Format format_;
    int32_t variant_;
};

}  // namespace kelvara_tool
