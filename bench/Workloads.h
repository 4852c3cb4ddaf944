// The streams the suite parses, built in memory from the test support's
// frame builders: one camera recording per container, and bytes without heads.
#pragma once

#include <cstdint>
#include <vector>

#include "CameraSchedule.h"
#include "HeadWalk.h"
#include "support/AvFrameBuilder.h"
#include "support/AviBuilder.h"
#include "support/StartCodeBuilder.h"

namespace kelvara_bench {

using kelvara_test::Bytes;

struct Workload {
    Bytes bytes;
    uint64_t frames = 0;  // frames a parser must cut from it
    // Records given up on purpose.
    uint64_t dropped = 0;
    // How the head walk finds its heads.
    HeadLayout layout = HeadLayout::None;
};

// Payload bytes with no zero byte, so no start code hides in them, as the
// escaping of real video payloads ensures.
inline void AppendFiller(Bytes& out, uint32_t size, Dice& random) {
    const size_t at = out.size();
    out.resize(at + size);
    uint64_t word = 0;
    for (uint32_t i = 0; i < size; ++i) {
        if (i % 8 == 0) word = random.Next();
        out[at + i] = uint8_t(0x10 + (word >> (8 * (i % 8)) & 0xFF) % 0xE0);
    }
}

// Start-code recording of either variant. Key heads carry the date of their
// second; P heads count their sequence byte on.
inline Workload StartCodeRecording(int32_t variant, uint64_t targetBytes, uint64_t seed = 1) {
    using namespace kelvara_test;
    const StartCodes& codes = variant == 0 ? kVariant0 : kVariant1;
    Dice random(seed);
    Workload w;
    w.layout = variant == 0 ? HeadLayout::StartCodeVariant0 : HeadLayout::StartCodeVariant1;
    w.bytes.reserve(targetBytes + 200 * kKiB);
    for (const CameraEvent& e : CameraSchedule(seed, targetBytes)) {
        const size_t at = w.bytes.size();
        switch (e.kind) {
            case CameraEvent::Key: {
                PictureHeader h;
                h.width = 1920;
                h.height = 1080;
                h.date = PackDate(2024, 5, 10, 12 + e.second / 3600, e.second / 60 % 60, e.second % 60);
                h.sequence = uint8_t(e.sequence);
                Append(w.bytes, PictureFrame(codes.key, h, {}));
                break;
            }
            case CameraEvent::Inter: Append(w.bytes, PFrame(codes.p, uint8_t(e.sequence), {})); break;
            case CameraEvent::Audio: Append(w.bytes, ShortFrame(codes.audio, 14, 2, {})); break;
        }
        // The header was written for an empty payload: set its length field.
        const size_t lengthAt = at + 4 + (e.kind == CameraEvent::Key ? 8 : e.kind == CameraEvent::Inter ? 0 : 2);
        const uint32_t lengthBytes = e.kind == CameraEvent::Audio ? 2 : 3;
        for (uint32_t i = 0; i < lengthBytes; ++i) w.bytes[lengthAt + i] = uint8_t(e.payloadSize >> (8 * i));
        AppendFiller(w.bytes, e.payloadSize, random);
        ++w.frames;
    }
    // A head the tail test accepts lets the last frame end well.
    Append(w.bytes, StartCode(codes.key));
    return w;
}

inline Bytes FillerBytes(uint32_t size, Dice& random) {
    Bytes out;
    AppendFiller(out, size, random);
    return out;
}

// DHAV or JFAV recording: key frames with their picture blocks, P frames,
// G.711 audio frames with their audio block, sequence numbers counting on.
inline Workload AvFrameRecording(uint32_t magic, uint64_t targetBytes, uint64_t seed = 3) {
    using namespace kelvara_test;
    Dice random(seed);
    Workload w;
    w.layout = HeadLayout::AvFrame;
    w.bytes.reserve(targetBytes + 200 * kKiB);
    for (const CameraEvent& e : CameraSchedule(seed, targetBytes)) {
        AvFrame f;
        f.magic = magic;
        f.sequence = e.sequence;
        f.date = PackDate(2024, 5, 10, 12 + e.second / 3600, e.second / 60 % 60, e.second % 60);
        // Video payloads open as an encoder writes them: a parameter set in
        // a key frame, a slice in the others.
        if (e.kind != CameraEvent::Audio) f.payload = {0, 0, 0, 1, uint8_t(e.kind == CameraEvent::Key ? 0x67 : 0x41)};
        AppendFiller(f.payload, e.payloadSize, random);
        if (e.kind == CameraEvent::Key) {
            f.type = 0xFD;
            f.extension = PictureBlocks(0, 1920, 1080, 2, 25);
        } else if (e.kind == CameraEvent::Inter) {
            f.type = 0xFC;
        } else {
            f.type = 0xF0;
            f.extension = AudioExtension(1, 14, 2);
        }
        Append(w.bytes, AvFrameBytes(f));
        ++w.frames;
    }
    // The next magic lets the last frame pass its tail test.
    PutBe32(w.bytes, magic);
    return w;
}

// An AVI file with H.264 video chunks ("00dc") and G.711 audio ("01wb").
inline Workload AviRecording(uint64_t targetBytes, uint64_t seed = 4) {
    using namespace kelvara_test;
    Dice random(seed);
    AviFile f;
    f.width = 1920;
    f.height = 1080;
    Workload w;
    for (const CameraEvent& e : CameraSchedule(seed, targetBytes)) {
        Bytes payload = e.kind == CameraEvent::Audio
                            ? Bytes{}
                            : Bytes{0, 0, 0, 1, uint8_t(e.kind == CameraEvent::Key ? 0x67 : 0x41)};
        AppendFiller(payload, e.payloadSize, random);
        f.chunks.emplace_back(e.kind == CameraEvent::Audio ? "01wb" : "00dc", std::move(payload));
        ++w.frames;
    }
    // The index is passed over whole: no record comes of it.
    w.bytes = BuildAvi(f);
    w.layout = HeadLayout::Avi;
    return w;
}

// Every 00 00 01, "DHAV", "JFAV" and AVI chunk id that chance put there is
// broken up.
inline void BreakUpHeads(Bytes& bytes) {
    const uint64_t size = bytes.size();
    for (uint64_t i = 3; i < size; ++i) {
        uint8_t* p = &bytes[i - 3];
        const bool startCode = p[1] == 0 && p[2] == 0 && p[3] == 1;
        const bool magic = (p[0] == 'D' && p[1] == 'H' && p[2] == 'A' && p[3] == 'V') ||
                           (p[0] == 'J' && p[1] == 'F' && p[2] == 'A' && p[3] == 'V');
        const bool chunkId = p[0] == '0' && (p[1] == '0' || p[1] == '1') &&
                             ((p[2] == 'd' && (p[3] == 'c' || p[3] == 'b')) || (p[2] == 'w' && p[3] == 'b'));
        if (startCode || magic || chunkId) p[3] ^= 0x80;
    }
}

// Random bytes in which no parser finds a head. With `everySixteenth`, one
// byte in sixteen is that byte (a format's first head byte), so that the
// hunt meets a candidate far more often than in bytes of every value.
inline Workload BytesWithoutHeads(uint64_t size, uint64_t seed = 7, int everySixteenth = -1) {
    Dice random(seed);
    Workload w;
    w.bytes.resize(size);
    for (uint64_t i = 0; i < size; i += 8) {
        const uint64_t word = random.Next();
        for (uint64_t j = 0; j < 8 && i + j < size; ++j) w.bytes[i + j] = uint8_t(word >> (8 * j));
    }
    if (everySixteenth >= 0)
        for (uint64_t i = 0; i < size; i += 16) w.bytes[i] = uint8_t(everySixteenth);
    BreakUpHeads(w.bytes);
    return w;
}

}  // namespace kelvara_bench
