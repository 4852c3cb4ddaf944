// The start-code format's codes, named once: 00 00 01 and a code byte. The
// key, P, B and audio codes come from one of two code tables, chosen by the
// handle's code variant; the JFAV type codes follow the same table. The other
// heads have fixed codes.
#pragma once

#include <cstdint>

#include "../core/ByteReader.h"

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

// How one kind of head lays out its header, the bytes behind the four code
// bytes: how many there are, and where the payload's length stands in them,
// little-endian, and how many bytes wide it is.
struct StartCodeHeadLayout {
    uint32_t headerLength;
    uint32_t payloadLengthAt;
    uint32_t payloadLengthWidth;  // 2, 3 or 4
};

// Key and type-3 heads carry a picture header, the extended key head a wider
// one, every other head a short one. The extended P head's length is four
// bytes wide, its top byte doubling as the sequence byte.
constexpr StartCodeHeadLayout kStartCodeKeyHead = {12, 8, 3};
constexpr StartCodeHeadLayout kStartCodeTypeThreeHead = {12, 8, 3};
constexpr StartCodeHeadLayout kStartCodeExtKeyHead = {16, 12, 3};
constexpr StartCodeHeadLayout kStartCodePHead = {4, 0, 3};
constexpr StartCodeHeadLayout kStartCodeExtPHead = {4, 0, 4};
constexpr StartCodeHeadLayout kStartCodeAudioHead = {4, 2, 2};
constexpr StartCodeHeadLayout kStartCodeExtAudioHead = {4, 2, 2};
constexpr StartCodeHeadLayout kStartCodeDataHead = {4, 2, 2};

// The payload length in `header`, the bytes behind the code bytes of a head
// laid out as `layout`; all of the header must be in hand.
inline uint32_t PayloadLengthOf(const StartCodeHeadLayout& layout, const uint8_t* header) {
    const uint8_t* field = header + layout.payloadLengthAt;
    switch (layout.payloadLengthWidth) {
        case 2: return ReadLe16(field);
        case 3: return ReadLe24(field);
        default: return ReadLe32(field);
    }
}

// The layout of the head that `code` (00 00 01 and a code byte, as the shift
// register holds it) begins when the key, P, B and audio codes are `codes`;
// null when it begins no head.
inline const StartCodeHeadLayout* StartCodeHeadLayoutOf(uint32_t code, const TypeCodes& codes) {
    if (code == StartCodeOf(codes.key)) return &kStartCodeKeyHead;
    if (code == StartCodeOf(codes.p)) return &kStartCodePHead;
    if (code == StartCodeOf(codes.b)) return &kStartCodeTypeThreeHead;
    if (code == StartCodeOf(codes.audio)) return &kStartCodeAudioHead;
    switch (code) {
        case kStartCodeData: return &kStartCodeDataHead;
        case kStartCodeExtKey: return &kStartCodeExtKeyHead;
        case kStartCodeExtP: return &kStartCodeExtPHead;
        case kStartCodeExtAudio: return &kStartCodeExtAudioHead;
        default: return nullptr;
    }
}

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
