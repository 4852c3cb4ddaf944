// Writes DHAV and JFAV frames from their fields: the 24-byte header with its
// checksum, the extension area, the payload and the 8-byte tail.
#pragma once

#include "Bytes.h"

namespace kelvara_test {

inline constexpr uint32_t kDhavMagic = 0x44484156;  // "DHAV"
inline constexpr uint32_t kJfavMagic = 0x4A464156;  // "JFAV"

// One DHAV/JFAV frame from its fields.
struct AvFrame {
    uint32_t magic = kDhavMagic;
    uint8_t type = 0xFD;  // header byte 4
    uint8_t subtype = 0;  // byte 5
    uint8_t byte7 = 0;
    uint32_t sequence = 0;
    uint32_t date = PackDate(2024, 5, 10, 12, 30, 45);
    Bytes extension;  // the extension area (E = its size, at most 255)
    Bytes payload;
    int frameLengthAdjust = 0;  // to write a wrong frame length on purpose
    int checksumAdjust = 0;     // to write a wrong checksum on purpose
    uint8_t channel = 0;        // byte 6: the camera of a multi-camera export
    uint16_t counter = 0;       // bytes 20-21: the millisecond counter
    // The tail's first four bytes: "tail" in this project's own fixtures, the
    // magic in lower case ("dhav", "jfav") as recorders write it.
    bool recorderTail = false;
};

// The frame length the header announces when nothing is adjusted.
inline uint32_t AvFrameLength(const AvFrame& f) { return uint32_t(24 + f.extension.size() + f.payload.size() + 8); }

// Header + extension + payload + 8-byte tail.
inline Bytes AvFrameBytes(const AvFrame& f) {
    Bytes out;
    PutBe32(out, f.magic);
    out.push_back(f.type);
    out.push_back(f.subtype);
    out.push_back(f.channel);
    out.push_back(f.byte7);
    PutLe32(out, f.sequence);
    const uint32_t length = AvFrameLength(f) + uint32_t(f.frameLengthAdjust);
    PutLe32(out, length);
    PutLe32(out, f.date);
    PutLe16(out, f.counter);
    out.push_back(uint8_t(f.extension.size()));
    uint8_t sum = 0;
    for (uint8_t b : out) sum = uint8_t(sum + b);
    out.push_back(uint8_t(sum + f.checksumAdjust));
    Append(out, f.extension);
    Append(out, f.payload);
    // The tail repeats the frame length.
    if (f.recorderTail)
        PutBe32(out, f.magic | 0x20202020);  // the magic's letters in lower case
    else
        Append(out, {0x74, 0x61, 0x69, 0x6C});  // "tail"
    PutLe32(out, length);
    return out;
}

// A key frame's two extension blocks: the picture block (scan code, width and
// height in units of 8 pixels) and the codec block (codec byte, frame rate).
inline Bytes PictureBlocks(uint8_t scan, uint32_t width, uint32_t height, uint8_t codec, uint8_t rate,
                           bool codecFirst = false) {
    const Bytes picture = {0x80, scan, uint8_t(width / 8), uint8_t(height / 8)};
    const Bytes codecBlock = {0x81, 0x00, codec, rate};
    Bytes out = codecFirst ? codecBlock : picture;
    Append(out, codecFirst ? picture : codecBlock);
    return out;
}

// An audio frame's extension: a byte not read, channels, codec number, rate code.
inline Bytes AudioExtension(uint8_t channels, uint8_t codec, uint8_t rateCode) {
    return {0x83, channels, codec, rateCode};
}

// A data frame's text block: "TEXT", four bytes not read, the text length,
// the text.
inline Bytes TextBlock(const std::string& text, uint32_t statedLength) {
    Bytes out = {'T', 'E', 'X', 'T'};
    PutLe32(out, 0);  // not read
    PutLe32(out, statedLength);
    AppendText(out, text);
    return out;
}

}  // namespace kelvara_test
