// A plain walk of an AVI file's RIFF structure, written apart from the
// library's parser: it follows chunk sizes (with their pad bytes) through the
// RIFF form, the header list and the movi list, and reports the data chunks
// and header values the file holds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Bytes.h"

namespace kelvara_test {

struct RiffDataChunk {
    std::string id;
    size_t offset = 0;  // of the chunk id
    uint32_t size = 0;  // payload bytes
};

struct RiffStreamHeader {
    std::string type;     // "vids" or "auds"
    std::string handler;  // four characters as stored
    uint16_t channels = 0;  // audio format, for "auds"
    uint32_t sampleRate = 0;
    uint16_t blockAlign = 0;
};

struct RiffContents {
    bool valid = false;
    uint32_t microsPerFrame = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<RiffStreamHeader> streams;
    std::vector<RiffDataChunk> data;  // every chunk of the movi list, nested lists walked
    size_t headerEnd = 0;             // offset of the movi list's chunk id
    size_t moviEnd = 0;               // first byte behind the movi list
};

namespace riff_detail {

inline uint32_t Le32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
inline uint16_t Le16(const Bytes& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
inline std::string FourCc(const Bytes& b, size_t at) { return std::string(b.begin() + long(at), b.begin() + long(at + 4)); }

// Calls `visit(id, payloadOffset, size)` for each chunk in [begin, end).
template <typename Visit>
bool WalkChunks(const Bytes& b, size_t begin, size_t end, Visit visit) {
    size_t at = begin;
    while (at + 8 <= end) {
        const uint32_t size = Le32(b, at + 4);
        if (at + 8 + size > end) return false;
        if (!visit(FourCc(b, at), at + 8, size)) return false;
        at += 8 + size + (size & 1);
    }
    return true;
}

inline bool WalkStreamList(const Bytes& b, size_t begin, size_t end, RiffContents& out) {
    RiffStreamHeader stream;
    const bool ok = WalkChunks(b, begin, end, [&](const std::string& id, size_t at, uint32_t size) {
        if (id == "strh" && size >= 8) {
            stream.type = FourCc(b, at);
            stream.handler = FourCc(b, at + 4);
        } else if (id == "strf" && stream.type == "auds" && size >= 14) {
            stream.channels = Le16(b, at + 2);
            stream.sampleRate = Le32(b, at + 4);
            stream.blockAlign = Le16(b, at + 12);
        }
        return true;
    });
    out.streams.push_back(stream);
    return ok;
}

inline bool WalkHeaderList(const Bytes& b, size_t begin, size_t end, RiffContents& out) {
    return WalkChunks(b, begin, end, [&](const std::string& id, size_t at, uint32_t size) {
        if (id == "avih" && size >= 40) {
            out.microsPerFrame = Le32(b, at);
            out.width = Le32(b, at + 32);
            out.height = Le32(b, at + 36);
        } else if (id == "LIST" && size >= 4 && FourCc(b, at) == "strl") {
            return WalkStreamList(b, at + 4, at + size, out);
        }
        return true;
    });
}

inline bool WalkMovi(const Bytes& b, size_t begin, size_t end, RiffContents& out) {
    return WalkChunks(b, begin, end, [&](const std::string& id, size_t at, uint32_t size) {
        if (id == "LIST" && size >= 4) return WalkMovi(b, at + 4, at + size, out);
        out.data.push_back({id, at - 8, size});
        return true;
    });
}

}  // namespace riff_detail

inline RiffContents WalkRiff(const Bytes& b) {
    using namespace riff_detail;
    RiffContents out;
    if (b.size() < 12 || FourCc(b, 0) != "RIFF" || FourCc(b, 8) != "AVI ") return out;
    const size_t end = std::min<size_t>(b.size(), 8 + size_t(Le32(b, 4)));
    out.valid = WalkChunks(b, 12, end, [&](const std::string& id, size_t at, uint32_t size) {
        if (id != "LIST" || size < 4) return true;
        const std::string type = FourCc(b, at);
        if (type == "hdrl") return WalkHeaderList(b, at + 4, at + size, out);
        if (type == "movi") {
            out.headerEnd = at - 8;
            out.moviEnd = at + size + (size & 1);
            return WalkMovi(b, at + 4, at + size, out);
        }
        return true;
    });
    return out;
}

inline Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace kelvara_test
