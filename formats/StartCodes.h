// The start-code format's codes, named once: 00 00 01 and a code byte. The
// key, P, B and audio codes come from one of two code tables, chosen by the
// handle's code variant; the JFAV type codes follow the same table. The other
// heads have fixed codes.
#pragma once

#include <cstdint>

namespace NAVO_STREAM {

struct TypeCodes {
    int32_t key, p, b, audio;
};

// Variant 0 and variant 1.
constexpr TypeCodes kCodeTables[2] = {{0xFD, 0xFC, 0xFA, 0xF0}, {0xFC, 0xFD, 0xFE, 0xFA}};

// The four bytes 00 00 01 `code` as the shift register holds them.
constexpr uint32_t StartCodeOf(int32_t code) { return 0x00000100u + uint32_t(code); }

constexpr uint32_t kStartCodeData = 0x000001F9;
constexpr uint32_t kStartCodeExtKey = 0x000001AD;
constexpr uint32_t kStartCodeExtP = 0x000001AC;
constexpr uint32_t kStartCodeExtAudio = 0x000001A0;

// The table of the variant last chosen as 0 or 1; any other variant keeps it.
class CodeTableChoice {
public:
    void Choose(int32_t variant) {
        if (variant == 0 || variant == 1) table = kCodeTables[variant];
    }
    const TypeCodes& Current() const { return table; }

private:
    TypeCodes table = kCodeTables[0];
};

}  // namespace NAVO_STREAM
