/*
 * Hashes a text with the toolkit's digest and recodes the hexadecimal result as base64 by way of
 * the raw bytes, because base64 encodes the bytes and not their hex spelling.
 */
#include "Sha256.h"

#include "Digest.h"

namespace kelvara_tool {

namespace {

// Expects 0 to 9 or lowercase a to f: 'a' gives 10, 'f' gives 15.
int HexValue(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

// Base64 of the bytes that `hex` spells.
std::string Base64OfHex(const std::string& hex) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += char(HexValue(hex[i]) << 4 | HexValue(hex[i + 1]));
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t left = bytes.size() - i;
        // Three bytes make 24 bits, read as four groups of six. Of a 32-byte digest two bytes are
        // left at the end, which gives three characters and one "=".
        const uint32_t group = uint32_t(uint8_t(bytes[i])) << 16 |
                               (left > 1 ? uint32_t(uint8_t(bytes[i + 1])) << 8 : 0) |
                               (left > 2 ? uint32_t(uint8_t(bytes[i + 2])) : 0);
        text += kAlphabet[group >> 18 & 63];
        text += kAlphabet[group >> 12 & 63];
        text += left > 1 ? kAlphabet[group >> 6 & 63] : '=';
        text += left > 2 ? kAlphabet[group & 63] : '=';
    }
    return text;
}

}  // namespace

std::string Sha256Base64(const std::string& text) {
    if (!DigestAvailable()) return "";
    return Base64OfHex(Digest::Of(DigestKind::Sha256, text.data(), text.size()));
}

}  // namespace kelvara_tool
