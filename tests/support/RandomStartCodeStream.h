// Seeded random, well-formed start-code streams: every kind of head of the
// chosen variant, payloads that hold no start code, video sequence bytes
// without gaps, and frames small enough to be assembled across chunks.
#pragma once

#include "GeneratedStream.h"
#include "SeededRandom.h"
#include "StartCodeBuilder.h"

namespace kelvara_test {

struct RandomStreamShape {
    uint32_t frames = 40;
    uint32_t maxPayload = 3000;
    // One frame in this many is large (tens of kilobytes), so it straddles
    // many chunks; 0 for none.
    uint32_t largeOneIn = 16;
};

inline uint32_t RandomPayloadSize(SeededRandom& random, const RandomStreamShape& shape, uint32_t cap) {
    uint32_t size = random.Between(1, shape.maxPayload);
    if (shape.largeOneIn != 0 && random.OneIn(shape.largeOneIn)) size = random.Between(20000, 120000);
    return size < cap ? size : cap;
}

inline uint32_t RandomDate(SeededRandom& random) {
    return PackDate(random.Between(2001, 2037), random.Between(1, 12), random.Between(1, 28), random.Between(0, 23),
                    random.Between(0, 59), random.Between(0, 59));
}

inline GeneratedStream RandomStartCodeStream(uint32_t seed, int variant, const RandomStreamShape& shape = {}) {
    SeededRandom random(seed);
    const StartCodes codes = variant == 1 ? kVariant1 : kVariant0;
    GeneratedStream stream;
    uint8_t sequence = uint8_t(random.Next());
    for (uint32_t i = 0; i < shape.frames; ++i) {
        // The first frame is a key frame, so the clock runs from the start.
        const uint32_t kind = i == 0 ? 0 : random.Between(0, 9);
        const uint32_t payloadSize = RandomPayloadSize(random, shape, kind >= 6 ? 0xFFFF : 0xFFFFFF);
        const Bytes payload = Filler(payloadSize, seed * 1000 + i);
        PictureHeader h;
        h.codec = uint8_t(random.Between(0, 6));
        h.rate = uint8_t(random.Between(1, 100));
        h.width = 8 * random.Between(1, 512);
        h.height = 8 * random.Between(1, 512);
        h.date = RandomDate(random);
        h.sequence = sequence;
        switch (kind) {
        case 0:
            stream.Add(PictureFrame(codes.key, h, payload), 12, 3);
            break;
        case 1:
            h.sequence = ++sequence;
            stream.Add(PictureFrame(codes.b, h, payload), 12, 3);
            break;
        case 2:
            stream.Add(ExtKeyFrame(h, payload), 16, 3);
            break;
        case 3:
        case 4:
            stream.Add(PFrame(codes.p, ++sequence, payload), 4, 3);
            break;
        case 5:
            // Its length's top byte becomes the sequence byte: 0, which lets
            // any next value pass.
            stream.Add(ExtPFrame(payload), 4, 4);
            sequence = 0;
            break;
        case 6:
        case 7:
            stream.Add(ShortFrame(codes.audio, uint8_t(random.Between(0, 40)), uint8_t(random.Between(0, 12)), payload),
                       6, 2);
            break;
        case 8:
            stream.Add(ShortFrame(kExtAudioCode, uint8_t(random.Between(0, 40)), uint8_t(random.Between(0, 12)),
                                  payload),
                       6, 2);
            break;
        default:
            stream.Add(ShortFrame(kDataCode, uint8_t(random.Between(0, 8)), 0, payload), 6, 2);
            break;
        }
    }
    return stream;
}

}  // namespace kelvara_test
