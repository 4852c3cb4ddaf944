// What a camera sends, independent of the container: 25 video frames a
// second with a key frame every 50, and 8 kHz G.711 audio (one byte a sample)
// in frames of 320 to 1280 bytes, interleaved in time order. Seeded, so every
// run measures the same stream.
#pragma once

#include <cstdint>
#include <vector>

#include <random>

namespace kelvara_bench {

struct CameraEvent {
    enum Kind { Key, Inter, Audio } kind;
    uint32_t payloadSize;
    uint32_t second;    // seconds since the recording began
    uint32_t sequence;  // video frames so far, this one included
};

// The engine is specified to the bit, so a seed gives the same stream on
// every standard library.
class Dice {
public:
    explicit Dice(uint64_t seed) : engine(seed) {}
    uint32_t Between(uint32_t low, uint32_t high) { return low + uint32_t(engine() % (high - low + 1)); }
    uint64_t Next() { return engine(); }

private:
    std::mt19937_64 engine;
};

inline constexpr uint32_t kKiB = 1024;
inline constexpr uint32_t kFramesPerSecond = 25;
inline constexpr uint32_t kKeyInterval = 50;
inline constexpr uint32_t kAudioBytesPerSecond = 8000;

// Events until their payloads add up to at least `targetBytes`. Key frames
// carry 64 to 120 KiB, the others 2 to 48 KiB: some 4.5 Mbit/s of video.
inline std::vector<CameraEvent> CameraSchedule(uint64_t seed, uint64_t targetBytes) {
    Dice random(seed);
    std::vector<CameraEvent> events;
    uint64_t total = 0;
    uint64_t audioDueBytes = 0;  // audio samples recorded and not yet sent
    uint32_t nextAudio = random.Between(320, 1280);
    for (uint32_t frame = 0; total < targetBytes; ++frame) {
        const bool key = frame % kKeyInterval == 0;
        const uint32_t size = key ? random.Between(64 * kKiB, 120 * kKiB) : random.Between(2 * kKiB, 48 * kKiB);
        const uint32_t second = frame / kFramesPerSecond;
        events.push_back({key ? CameraEvent::Key : CameraEvent::Inter, size, second, frame + 1});
        total += size;
        audioDueBytes += kAudioBytesPerSecond / kFramesPerSecond;
        while (audioDueBytes >= nextAudio) {
            events.push_back({CameraEvent::Audio, nextAudio, second, frame + 1});
            total += nextAudio;
            audioDueBytes -= nextAudio;
            nextAudio = random.Between(320, 1280);
        }
    }
    return events;
}

}  // namespace kelvara_bench
