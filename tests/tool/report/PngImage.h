// Decodes an 8-bit RGB or RGBA PNG file (what a browser's screenshot is) into
// its pixels, so a test can tell a drawn page from a blank one.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace kelvara_tool_test {

// Turns the bytes of a PNG file into plain RGB rows. DecodePng walks the chunks, takes the size
// and pixel format from IHDR, joins the IDAT data, inflates it in one go and then restores the
// rows from top to bottom, since a row's filter can refer to the row above. A failure is reported
// through the error text with no pixels, though width and height may already be set, so callers
// check error first.
struct PngImage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3 bytes, row by row
    std::string error;
};

// The step through uint8_t keeps bytes from 0x80 up from being sign-extended where char is signed.
// The caller makes sure that four bytes are there.
inline uint32_t ReadBe32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint32_t(uint8_t(s[at + 3]));
}

inline PngImage DecodePng(const std::string& file) {
    PngImage image;
    if (file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
        image.error = "not a PNG file";
        return image;
    }
    std::string compressed;
    uint32_t channels = 0;
    // Twelve bytes surround each chunk's data: length, type and a trailing CRC, which is stepped
    // over.
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = ReadBe32(file, at);
        const std::string type = file.substr(at + 4, 4);
        // A chunk cut off by the end of the file stops the walk; the size check after inflating
        // then decides whether enough data came.
        if (at + 12 + length > file.size()) break;
        if (type == "IHDR") {
            image.width = ReadBe32(file, at + 8);
            image.height = ReadBe32(file, at + 12);
            const uint8_t depth = uint8_t(file[at + 16]), colour = uint8_t(file[at + 17]);
            const uint8_t interlace = uint8_t(file[at + 20]);
            if (depth != 8 || (colour != 2 && colour != 6) || interlace != 0) {
                image.error = "not an 8-bit RGB or RGBA image without interlacing";
                return image;
            }
            // Zero channels further down means that no IHDR was seen.
            channels = colour == 2 ? 3 : 4;
        } else if (type == "IDAT") {
            // The IDAT chunks are pieces of one zlib stream and cannot be inflated separately.
            compressed += file.substr(at + 8, length);
        }
        at += 12 + length;
    }
    const size_t stride = size_t(image.width) * channels;
    // Each row has a filter byte in front: 2 by 2 RGB pixels take (6 + 1) * 2 = 14 bytes.
    std::vector<uint8_t> raw((stride + 1) * image.height);
    uLongf rawSize = uLongf(raw.size());
    if (channels == 0 ||
        uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(compressed.data()), uLong(compressed.size())) !=
            Z_OK ||
        rawSize != raw.size()) {
        image.error = "image data does not inflate to its size";
        return image;
    }
    // Undo each row's filter (none, sub, up, average, Paeth).
    std::vector<uint8_t> previous(stride, 0), row(stride);
    image.rgb.reserve(size_t(image.width) * image.height * 3);
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* line = raw.data() + y * (stride + 1);
        const uint8_t filter = line[0];
        for (size_t x = 0; x < stride; ++x) {
            // Left (a), above (b) and above left (c) are bytes already restored, one whole pixel
            // apart, and count as 0 outside the image.
            const int a = x >= channels ? row[x - channels] : 0, b = previous[x];
            const int c = x >= channels ? previous[x - channels] : 0;
            int predicted = 0;
            switch (filter) {
                case 1: predicted = a; break;
                case 2: predicted = b; break;
                case 3: predicted = (a + b) / 2; break;
                case 4: {
                    // Paeth takes the neighbour nearest to a + b - c, ties going to a, then b: 10,
                    // 20 and 12 give p = 18, distances 8, 2 and 6, so b.
                    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                    predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                    break;
                }
                default: break;
            }
            // The sum wraps modulo 256, as the filters require: 250 + 10 gives 4.
            row[x] = uint8_t(line[1 + x] + predicted);
        }
        // Alpha is dropped only here, because the filters work on all channels.
        for (uint32_t x = 0; x < image.width; ++x)
            for (uint32_t k = 0; k < 3; ++k) image.rgb.push_back(row[x * channels + k]);
        previous.swap(row);
    }
    return image;
}

}  // namespace kelvara_tool_test
