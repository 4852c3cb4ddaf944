/*
 * Recognizes frame heads in whatever part of the input is in memory and works out from them where
 * frames end. FormatOf folds the library's stream types into the format a HeadFinder is made with,
 * and the finder's tests depend on it: BeginsHead looks at the four-byte mark, IsHeadAt adds what
 * is demanded of the header, and FindHead scans with IsHeadAt. Offsets count from the input's
 * start, so a range test against the window has to come before At turns one into a pointer.
 */
#include "FrameHeads.h"

#include <cstring>

#include "KelvaraModule.h"
#include "core/ByteReader.h"
#include "formats/AviChunkIds.h"
#include "formats/StartCodes.h"

namespace kelvara_tool {

using NAVO_STREAM::ReadBe32;
using NAVO_STREAM::ReadLe16;
using NAVO_STREAM::ReadLe32;

namespace {

namespace fmt = NAVO_STREAM;

// True when the `count` bytes (at most 4) at `p` begin `code`, a code as the
// shift register holds it, the first byte on top.
bool BeginsCode(const uint8_t* p, size_t count, uint32_t code) {
    // With count 2, code 0x11223344 matches bytes 11 22: shifts by 24 and 16 leave 0x11 and
    // 0x1122, of which the cast keeps the low byte. A fifth byte would wrap the shift count, hence
    // the limit of 4.
    for (size_t i = 0; i < count; ++i)
        if (p[i] != uint8_t(code >> (24 - 8 * i))) return false;
    return true;
}

template <size_t N>
bool BeginsOneOf(const uint8_t* p, size_t count, const uint32_t (&codes)[N]) {
    for (uint32_t code : codes)
        if (BeginsCode(p, count, code)) return true;
    return false;
}

const uint32_t kAvMagics[] = {fmt::kDhavMagic, fmt::kJfavMagic};

bool IsAvMagic(const uint8_t* p) { return BeginsOneOf(p, 4, kAvMagics); }

// The layout of the start-code head whose code byte is `code` in the given
// variant of the codes; null for a head the library does not take.
const fmt::StartCodeHeadLayout* StartCodeHeadOf(uint8_t code, int32_t variant) {
    return fmt::StartCodeHeadLayoutOf(fmt::StartCodeOf(code), fmt::kCodeTables[variant == 1 ? 1 : 0]);
}

bool IsStartCode(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 1; }

bool IsAviId(const uint8_t* p) { return BeginsOneOf(p, 4, fmt::kAviDataChunkIds); }

}  // namespace

Format FormatOf(int32_t streamType) {
    switch (streamType) {
        case STREAM_TYPE_DHAV:
        case STREAM_TYPE_JFAV: return Format::DhavFamily;
        case STREAM_TYPE_STARTCODE:
        case STREAM_TYPE_STARTCODE_TENTATIVE: return Format::StartCode;
        case STREAM_TYPE_AVI: return Format::Avi;
        default: return Format::Unknown;
    }
}

std::optional<AvHead> ReadAvHead(const StreamBytes& bytes, uint64_t offset) {
    if (!bytes.Holds(offset, kAvHeadSize)) return std::nullopt;
    const uint8_t* p = bytes.At(offset);
    // The order here must follow AvHead's members. A failed checksum does not refuse the head; it
    // is handed on in checksumOk.
    return AvHead{p[fmt::kAvTypeAt],
                  p[fmt::kAvChannelAt],
                  ReadLe32(p + fmt::kAvSequenceAt),
                  ReadLe32(p + fmt::kAvFrameLengthAt),
                  ReadLe32(p + fmt::kAvDateAt),
                  uint16_t(ReadLe16(p + fmt::kAvCounterAt)),
                  fmt::AvHeaderChecksumHolds(p)};
}

bool HeadFinder::BeginsHead(const StreamBytes& bytes, uint64_t offset) const {
    if (!bytes.Holds(offset, 4)) return false;
    const uint8_t* p = bytes.At(offset);
    switch (format_) {
        case Format::DhavFamily: return IsAvMagic(p);
        case Format::StartCode: return IsStartCode(p) && StartCodeHeadOf(p[3], variant_) != nullptr;
        case Format::Avi: return IsAviId(p);
        case Format::Unknown: break;
    }
    return false;
}

bool HeadFinder::IsHeadAt(const StreamBytes& bytes, uint64_t offset) const {
    if (!BeginsHead(bytes, offset)) return false;
    const uint8_t* p = bytes.At(offset);
    switch (format_) {
        // BeginsHead has vouched for four bytes only, so Holds must run before p[7] is read.
        case Format::DhavFamily:
            // A JFAV head whose byte 7 is not 0 is refused by the library.
            return bytes.Holds(offset, kAvHeadSize) && (ReadBe32(p) == fmt::kDhavMagic || p[7] == 0);
        default: return true;
    }
}

std::optional<uint64_t> HeadFinder::FindHead(const StreamBytes& bytes, uint64_t from) const {
    for (uint64_t at = std::max(from, bytes.begin); at + 4 <= bytes.end; ++at)
        if (IsHeadAt(bytes, at)) return at;
    return std::nullopt;
}

std::optional<uint64_t> HeadFinder::FindBytes(const StreamBytes& bytes, uint64_t from, const uint8_t* pattern,
                                              size_t count) {
    // pattern[0] is read below, so an empty pattern has to leave here.
    if (count == 0) return std::nullopt;
    uint64_t at = std::max(from, bytes.begin);
    while (at + count <= bytes.end) {
        // Searches only the starts from which the whole pattern still fits: with end 100, count 32
        // and at 60 that is 9 bytes, 60 to 68, so the memcmp at a hit stays inside the window.
        const void* hit = std::memchr(bytes.At(at), pattern[0], size_t(bytes.end - count + 1 - at));
        if (hit == nullptr) return std::nullopt;
        at = bytes.begin + uint64_t(static_cast<const uint8_t*>(hit) - bytes.data);
        if (std::memcmp(bytes.At(at), pattern, count) == 0) return at;
        ++at;
    }
    return std::nullopt;
}

bool HeadFinder::HeadMayFollowAt(const StreamBytes& bytes, uint64_t offset) const {
    if (offset < bytes.begin || offset > bytes.end) return true;
    if (format_ == Format::Avi) {
        // Up to ten zero bytes pad a chunk of odd size.
        for (int pad = 0; pad < 10 && offset < bytes.end && *bytes.At(offset) == 0; ++pad) ++offset;
    }
    // Near the window's end fewer than four bytes may be left, and then just those are compared: a
    // lone matching first byte counts as a possible head.
    const size_t count = size_t(std::min<uint64_t>(4, bytes.end - offset));
    if (count == 0) return true;
    const uint8_t* p = bytes.At(offset);
    switch (format_) {
        case Format::DhavFamily: return BeginsOneOf(p, count, kAvMagics);
        case Format::StartCode: return BeginsOneOf(p, count, fmt::kStartCodeTails);
        case Format::Avi: return BeginsOneOf(p, count, fmt::kAviDataChunkIds);
        case Format::Unknown: break;
    }
    return true;
}

std::optional<uint64_t> HeadFinder::FrameEnd(const StreamBytes& bytes, uint64_t offset) const {
    switch (format_) {
        case Format::DhavFamily: {
            const auto head = ReadAvHead(bytes, offset);
            if (!head) return std::nullopt;
            // The length field covers the head too, so nothing is added. The end may lie beyond
            // the bytes in memory.
            return offset + head->length;
        }
        case Format::StartCode: {
            if (!bytes.Holds(offset, 4)) return std::nullopt;
            const fmt::StartCodeHeadLayout* head = StartCodeHeadOf(bytes.At(offset)[3], variant_);
            if (head == nullptr || !bytes.Holds(offset, 4 + head->headerLength)) return std::nullopt;
            // The payload length comes out of the header behind the four code bytes, which is why
            // that had to be in memory. A 12-byte header and 1000 payload bytes at offset 500 end
            // at 1516.
            return offset + 4 + head->headerLength + fmt::PayloadLengthOf(*head, bytes.At(offset) + 4);
        }
        case Format::Avi: {
            if (!bytes.Holds(offset, 8)) return std::nullopt;
            // The size leaves out the id, the size field itself and any padding: size 5 at offset
            // 100 ends at 113, and HeadMayFollowAt steps over the zeros.
            return offset + 8 + ReadLe32(bytes.At(offset) + 4);
        }
        case Format::Unknown: break;
    }
    return std::nullopt;
}

}  // namespace kelvara_tool
