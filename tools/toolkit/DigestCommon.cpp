// What the digests share whatever library computes them.
#include "Digest.h"

namespace kelvara_tool {

const char* DigestName(DigestKind kind) { return kind == DigestKind::Md5 ? "MD5" : "SHA256"; }

// The match is exact and case-sensitive: the upper-case names that DigestName returns are not
// accepted here.
std::optional<DigestKind> DigestKindNamed(const std::string& name) {
    if (name == "md5") return DigestKind::Md5;
    if (name == "sha256") return DigestKind::Sha256;
    return std::nullopt;
}

std::string HexOf(const unsigned char* bytes, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        // The high four bits come first, so byte 0x9f becomes "9f" and two characters are written
        // for each byte, leading zeros included.
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

std::string Digest::Of(DigestKind kind, const void* data, size_t length) {
    Digest digest(kind);
    digest.Update(data, length);
    return digest.FinishHex();
}

}  // namespace kelvara_tool
