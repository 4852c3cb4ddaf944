// The head walk: a loop that only visits every head of a stream and jumps by
// the length the head gives. It is the floor of any parser that goes frame by
// frame, since each head's place is known only from the one before it. The
// walks are written from the container layouts, apart from the parsers, and
// visit the heads the parsers find: the warm-up of every parse case checks it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/ByteReader.h"

namespace kelvara_bench {

enum class HeadLayout { None, AvFrame, StartCodeVariant0, StartCodeVariant1, Avi };

namespace walk_detail {

using NAVO_STREAM::ReadBe32;
using NAVO_STREAM::ReadLe16;
using NAVO_STREAM::ReadLe24;
using NAVO_STREAM::ReadLe32;

// DHAV and JFAV: a 24-byte head with the whole frame's length at byte 12.
constexpr size_t kAvHeadBytes = 24;
constexpr size_t kAvLengthAt = 12;

template <typename Visit>
void WalkAvFrames(const uint8_t* data, size_t size, Visit& visit) {
    for (size_t at = 0; at + kAvHeadBytes <= size;) {
        const uint32_t length = ReadLe32(data + at + kAvLengthAt);
        if (length < kAvHeadBytes) return;
        visit(at, length);
        at += length;
    }
}

// A start code's header: its size, and where (from the header's first byte)
// the payload length lies and how many bytes it has. 0 header bytes: no head.
struct StartCodeHeader {
    uint8_t headerBytes = 0;
    uint8_t lengthAt = 0;
    uint8_t lengthBytes = 0;
};

using StartCodeTable = std::array<StartCodeHeader, 256>;

// Indexed by the code byte behind 00 00 01, for one variant of the codes.
inline StartCodeTable StartCodeHeaders(int variant) {
    const StartCodeHeader key{12, 8, 3}, inter{4, 0, 3}, shortLength{4, 2, 2};
    StartCodeTable table{};
    table[variant == 0 ? 0xFD : 0xFC] = key;
    table[variant == 0 ? 0xFA : 0xFE] = key;  // B frames share the key header
    table[variant == 0 ? 0xFC : 0xFD] = inter;
    table[variant == 0 ? 0xF0 : 0xFA] = shortLength;  // audio
    table[0xF9] = shortLength;                        // data
    table[0xAD] = {16, 12, 3};                        // key frame, wide header
    table[0xAC] = {4, 0, 4};                          // P frame, 32-bit length
    table[0xA0] = shortLength;                        // audio
    return table;
}

inline uint32_t ReadLength(const uint8_t* p, uint8_t bytes) {
    return bytes == 2 ? ReadLe16(p) : bytes == 3 ? ReadLe24(p) : ReadLe32(p);
}

template <typename Visit>
void WalkStartCodes(const uint8_t* data, size_t size, int variant, Visit& visit) {
    const StartCodeTable table = StartCodeHeaders(variant);
    for (size_t at = 0; at + 4 <= size;) {
        const StartCodeHeader& h = table[data[at + 3]];
        if (h.headerBytes == 0 || at + 4 + h.headerBytes > size) return;
        const uint32_t length = 4 + h.headerBytes + ReadLength(data + at + 4 + h.lengthAt, h.lengthBytes);
        visit(at, length);
        at += length;
    }
}

inline uint32_t FourCc(const char* code) {
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
           uint32_t(uint8_t(code[3]));
}

inline bool IsDataChunkId(uint32_t id) { return id == FourCc("00dc") || id == FourCc("00db") || id == FourCc("01wb"); }

// The RIFF form's chunks: only the movi list's data chunks are heads; the
// index is passed over whole.
// The first byte behind a RIFF chunk, its pad byte included.
inline size_t ChunkEnd(const uint8_t* data, size_t at) {
    const uint32_t payload = ReadLe32(data + at + 4);
    return at + 8 + payload + (payload & 1);
}

template <typename Visit>
void WalkAvi(const uint8_t* data, size_t size, Visit& visit) {
    for (size_t at = 12; at + 12 <= size; at = ChunkEnd(data, at)) {
        const uint32_t id = ReadBe32(data + at);
        const size_t end = std::min(ChunkEnd(data, at), size);
        if (id == FourCc("LIST") && ReadBe32(data + at + 8) == FourCc("movi")) {
            for (size_t c = at + 12; c + 8 <= end; c = ChunkEnd(data, c)) {
                if (IsDataChunkId(ReadBe32(data + c))) visit(c, 8 + ReadLe32(data + c + 4));
            }
        }
    }
}

}  // namespace walk_detail

// Calls visit(offset, length) for every head, in stream order: `offset` is
// the head's first byte, `length` the bytes from there to the frame's end.
template <typename Visit>
void WalkHeads(HeadLayout layout, const uint8_t* data, size_t size, Visit visit) {
    switch (layout) {
        case HeadLayout::None: return;
        case HeadLayout::AvFrame: walk_detail::WalkAvFrames(data, size, visit); return;
        case HeadLayout::StartCodeVariant0: walk_detail::WalkStartCodes(data, size, 0, visit); return;
        case HeadLayout::StartCodeVariant1: walk_detail::WalkStartCodes(data, size, 1, visit); return;
        case HeadLayout::Avi: walk_detail::WalkAvi(data, size, visit); return;
    }
}

}  // namespace kelvara_bench
