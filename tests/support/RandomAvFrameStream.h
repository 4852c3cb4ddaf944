// Seeded random, well-formed DHAV and JFAV streams: key, P and B frames with
// video sequence numbers that never jump, audio, data frames (text blocks
// among them) and frames of other kinds, payloads that hold no magic, and
// frames small enough to be assembled across chunks.
#pragma once

#include <algorithm>
#include <string>

#include "AvFrameBuilder.h"
#include "GeneratedStream.h"
#include "RandomStartCodeStream.h"
#include "SeededRandom.h"

namespace kelvara_test {

// The magic and the type codes a stream of one of the twins is written with.
struct AvFrameCodes {
    uint32_t magic;
    uint8_t key, p, b, audio;
    // Video codec bytes that set the encode type of a key frame (and so of the
    // P and B frames behind it): a byte that sets nothing would leave the
    // field of a reused record, which carries no meaning.
    std::vector<uint8_t> codecs;
};

inline AvFrameCodes DhavCodes() { return {kDhavMagic, 0xFD, 0xFC, 0xFE, 0xF0, {1, 2, 8, 0x0C}}; }

inline AvFrameCodes JfavCodes(int variant) {
    if (variant == 1) return {kJfavMagic, 0xFC, 0xFD, 0xFE, 0xFA, {1, 2, 0x0C}};
    return {kJfavMagic, 0xFD, 0xFC, 0xFA, 0xF0, {1, 2, 0x0C}};
}

// Neither a type code of either twin in either variant nor the data code.
inline constexpr uint8_t kOtherKindCode = 0xF2;
inline constexpr uint8_t kAvDataCode = 0xF1;

// Where a frame's length field lies, counted from its magic.
inline constexpr size_t kAvFrameLengthAt = 12;

inline std::string RandomText(SeededRandom& random, uint32_t length) {
    std::string text;
    for (uint32_t i = 0; i < length; ++i) text.push_back(char('a' + random.Between(0, 25)));
    return text;
}

// A data frame's payload of about `size` bytes: a text block (whose stated
// length is now and then too long to be taken) for subtype 6, filler
// otherwise. A text is never empty: its length becomes the payload length.
inline Bytes RandomDataPayload(SeededRandom& random, uint8_t subtype, uint32_t size, uint32_t fillerSeed) {
    if (subtype != 6 || random.OneIn(4)) return Filler(size, fillerSeed);
    const std::string text = RandomText(random, random.Between(1, std::min<uint32_t>(size, 120)));
    const uint32_t stated = random.OneIn(4) ? uint32_t(text.size()) + random.Between(1, 400) : uint32_t(text.size());
    Bytes payload = TextBlock(text, stated);
    Append(payload, Filler(random.Between(0, 20), fillerSeed));
    return payload;
}

inline GeneratedStream RandomAvFrameStream(uint32_t seed, const AvFrameCodes& codes,
                                           const RandomStreamShape& shape = {}) {
    SeededRandom random(seed);
    GeneratedStream stream;
    // 0 would stand for "no sequence number seen yet".
    uint32_t sequence = random.Between(1, 1u << 30);
    for (uint32_t i = 0; i < shape.frames; ++i) {
        // The first frame is a key frame, so every P and B frame has its
        // encode type from the stream.
        const uint32_t kind = i == 0 ? 0 : random.Between(0, 11);
        AvFrame f;
        f.magic = codes.magic;
        f.subtype = uint8_t(random.Next());
        f.date = RandomDate(random);
        f.payload = Filler(RandomPayloadSize(random, shape, 1u << 20), seed * 1000 + i);
        switch (kind) {
        case 0:
        case 1:
            f.type = codes.key;
            f.sequence = sequence;
            f.extension = PictureBlocks(uint8_t(random.Between(0, 3)), 8 * random.Between(1, 255),
                                        8 * random.Between(1, 255),
                                        codes.codecs[random.Between(0, uint32_t(codes.codecs.size() - 1))],
                                        uint8_t(random.Between(1, 60)), random.OneIn(2));
            Append(f.extension, Filler(random.Between(0, 3) * 4, seed + i));
            break;
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
            // An equal sequence number passes as well as the next one.
            f.type = kind == 6 ? codes.b : codes.p;
            f.sequence = random.OneIn(5) ? sequence : ++sequence;
            f.extension = Filler(random.Between(0, 8), seed + i);
            break;
        case 7:
        case 8:
        case 9: {
            static const uint8_t kAudioCodecs[] = {7, 10, 14, 22, 30};
            f.type = codes.audio;
            f.extension = AudioExtension(uint8_t(random.Between(1, 2)), kAudioCodecs[random.Between(0, 4)],
                                         uint8_t(random.Between(0, 12)));
            break;
        }
        case 10: {
            static const uint8_t kSubtypes[] = {0, 5, 6, 6};
            f.type = kAvDataCode;
            f.subtype = kSubtypes[random.Between(0, 3)];
            f.payload = RandomDataPayload(random, f.subtype, uint32_t(f.payload.size()), seed * 1000 + i);
            break;
        }
        default:
            f.type = kOtherKindCode;
            f.extension = Filler(random.Between(0, 8), seed + i);
            break;
        }
        stream.Add(AvFrameBytes(f), kAvFrameLengthAt, 4);
    }
    return stream;
}

// The stream with frame `index` announcing `shortBy` fewer bytes than it
// brings. Its header checksum is made right again, so the head is taken and
// only the check behind the frame can tell; and the byte right behind the
// announced end begins no magic, so the check fails wherever a byte is in hand.
inline Bytes ShortenedAvFrame(const GeneratedStream& stream, size_t index, uint32_t shortBy) {
    Bytes out = stream.WithShortenedFrame(index, shortBy);
    const FrameSpan& span = stream.frames[index];
    uint8_t sum = 0;
    for (size_t i = 0; i < 23; ++i) sum = uint8_t(sum + out[span.offset + i]);
    out[span.offset + 23] = sum;
    out[span.offset + span.size - shortBy] = 0xFF;
    return out;
}

}  // namespace kelvara_test
