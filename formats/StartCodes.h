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
// A picture head that neither variant takes but that the probe counts, and a
// code that only ever follows a payload.
constexpr uint32_t kStartCodeOtherPicture = 0x000001FB;
constexpr uint32_t kStartCodeF1 = 0x000001F1;

// The codes that may follow a payload; the same in both variants, and wider
// than the heads of either.
constexpr uint32_t kStartCodeTails[] = {StartCodeOf(kCodeTables[0].key),
                                        kStartCodeOtherPicture,
                                        StartCodeOf(kCodeTables[0].p),
                                        StartCodeOf(kCodeTables[0].b),
                                        kStartCodeF1,
                                        StartCodeOf(kCodeTables[0].audio),
                                        StartCodeOf(kCodeTables[1].b),
                                        kStartCodeData,
                                        kStartCodeExtKey,
                                        kStartCodeExtP,
                                        kStartCodeExtAudio};

// Header bytes behind the four code bytes: key and B heads carry a picture
// header, the extended key head a wider one, every other head a short one.
constexpr uint32_t kStartCodePictureHeaderLength = 12;
constexpr uint32_t kStartCodeExtKeyHeaderLength = 16;
constexpr uint32_t kStartCodeShortHeaderLength = 4;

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
