// Writes start-code frames from their fields: 00 00 01, the code byte, a short
// little-endian header, then the payload.
#pragma once

#include "Bytes.h"

namespace kelvara_test {

// The code bytes of the two variants.
struct StartCodes {
    uint8_t key, p, b, audio;
};
inline constexpr StartCodes kVariant0{0xFD, 0xFC, 0xFA, 0xF0};
inline constexpr StartCodes kVariant1{0xFC, 0xFD, 0xFE, 0xFA};
inline constexpr uint8_t kDataCode = 0xF9, kExtKeyCode = 0xAD, kExtPCode = 0xAC, kExtAudioCode = 0xA0;

// The header that key and type-3 heads share.
struct PictureHeader {
    uint8_t codec = 2;    // low nibble of byte 0
    uint8_t rate = 25;    // byte 1, whole
    uint32_t width = 704;  // pixels, a multiple of 8
    uint32_t height = 576;
    uint32_t date = PackDate(2024, 5, 10, 12, 30, 45);
    uint8_t sequence = 0;
};

inline Bytes StartCode(uint8_t code) { return {0x00, 0x00, 0x01, code}; }

inline Bytes PictureFrame(uint8_t code, const PictureHeader& h, const Bytes& payload) {
    Bytes out = StartCode(code);
    const uint32_t w = h.width / 8, ht = h.height / 8;
    out.push_back(uint8_t((h.codec & 0x0F) | (w >> 8 & 3) << 4 | (ht >> 8 & 3) << 6));
    out.push_back(h.rate);
    out.push_back(uint8_t(w));
    out.push_back(uint8_t(ht));
    PutLe32(out, h.date);
    PutLe24(out, uint32_t(payload.size()));
    out.push_back(h.sequence);
    Append(out, payload);
    return out;
}

inline Bytes ExtKeyFrame(const PictureHeader& h, const Bytes& payload) {
    Bytes out = StartCode(kExtKeyCode);
    out.push_back(h.codec);
    out.push_back(h.rate);
    Append(out, {0, 0});
    PutLe16(out, h.width / 8);
    PutLe16(out, h.height / 8);
    PutLe32(out, h.date);
    PutLe24(out, uint32_t(payload.size()));
    out.push_back(h.sequence);
    Append(out, payload);
    return out;
}

inline Bytes PFrame(uint8_t code, uint8_t sequence, const Bytes& payload) {
    Bytes out = StartCode(code);
    PutLe24(out, uint32_t(payload.size()));
    out.push_back(sequence);
    Append(out, payload);
    return out;
}

inline Bytes ExtPFrame(const Bytes& payload) {
    Bytes out = StartCode(kExtPCode);
    PutLe32(out, uint32_t(payload.size()));
    Append(out, payload);
    return out;
}

// Audio heads (either code) and the data head share one layout: two bytes,
// then a 16-bit length.
inline Bytes ShortFrame(uint8_t code, uint8_t first, uint8_t second, const Bytes& payload) {
    Bytes out = StartCode(code);
    out.push_back(first);
    out.push_back(second);
    PutLe16(out, uint32_t(payload.size()));
    Append(out, payload);
    return out;
}

// 00 00 01 FB passes every tail test but is no head: behind the last real
// frame of a stream it lets that frame end well, and the twelve bytes behind
// it are too few to be scanned.
inline Bytes Terminated(Bytes stream) {
    Append(stream, StartCode(0xFB));
    Append(stream, Filler(12, 99));
    return stream;
}

}  // namespace kelvara_test
