// A small deterministic generator, so a seeded stream is the same on every
// platform and standard library.
#pragma once

#include <cstdint>

namespace kelvara_test {

class SeededRandom {
public:
    explicit SeededRandom(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}

    uint32_t Next() {
        // xorshift64*
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return uint32_t((state * 0x2545F4914F6CDD1Dull) >> 32);
    }
    // Uniform enough in [low, high].
    uint32_t Between(uint32_t low, uint32_t high) { return low + Next() % (high - low + 1); }
    bool OneIn(uint32_t n) { return Next() % n == 0; }

private:
    uint64_t state;
};

}  // namespace kelvara_test
