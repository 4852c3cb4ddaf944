// The one-pass search for the heads of every kind a carve looks for gives,
// at every width of block the processor runs, the places that asking every
// kind's head test at every place gives: on bytes dense with anchor bytes
// (about one byte in four begins a pattern), on random bytes, and for
// stretches and bounds that do not fall on a block's edge.
#include <gtest/gtest.h>

#include "CarveHeads.h"
#include "support/SeededRandom.h"

namespace kelvara_carve_test {
namespace {

using kelvara_carve::HeadCandidates;
using kelvara_carve::HeadPlaces;

std::vector<uint8_t> DenseBytes(size_t length, uint32_t seed) {
    // The bytes heads of the carve's kinds are made of, and a few others.
    static const uint8_t kAlphabet[] = {'D', 'H', 'A', 'V', 'J', 'F', 0x00, 0x01, 0xFD, 0xFC, 0xFA,
                                        0xF0, 0xF9, 0xAD, 'R', 'I', 'F', ' ', 0x37, 0xFE};
    kelvara_test::SeededRandom random(seed);
    std::vector<uint8_t> bytes(length);
    for (uint8_t& b : bytes) b = kAlphabet[random.Next() % sizeof kAlphabet];
    // Whole heads at places of every alignment.
    const char* heads[] = {"DHAV", "JFAV", "\x00\x00\x01\xFD", "\x00\x00\x01\xFC", "RIFF\x10\x00\x00\x00" "AVI "};
    for (size_t at = 3; at + 12 < length; at += 1 + random.Next() % 97) {
        const char* head = heads[random.Next() % 5];
        const size_t span = head[0] == 'R' ? 12 : 4;
        std::copy(head, head + span, bytes.begin() + long(at));
    }
    return bytes;
}

TEST(HeadCandidates, EveryBlockWidthFindsThePlacesEveryPlaceAskedFinds) {
    std::string error;
    const auto heads = kelvara_carve::MakeCarveHeads(error);
    ASSERT_NE(heads, nullptr) << error;
    const std::vector<uint8_t> dense = DenseBytes(20000, 5);
    kelvara_test::SeededRandom random(9);
    std::vector<uint8_t> noise(70000);
    for (uint8_t& b : noise) b = uint8_t(random.Next());
    struct Stretch {
        const std::vector<uint8_t>* bytes;
        size_t length, from, to;
    };
    const Stretch stretches[] = {{&dense, 20000, 0, 20000}, {&dense, 20000, 1, 19995}, {&dense, 777, 13, 700},
                                 {&dense, 131, 0, 131},      {&dense, 5, 0, 5},         {&dense, 64, 3, 64},
                                 {&noise, 70000, 0, 70000}, {&noise, 70000, 333, 69000}};
    for (uint32_t width : {64u, 32u, 16u, 1u}) {
        const HeadCandidates narrowed = heads->candidates->Narrowed(width);
        for (const Stretch& s : stretches) {
            SCOPED_TRACE("width " + std::to_string(width) + ", " + std::to_string(s.length) + " bytes from " +
                         std::to_string(s.from) + " to " + std::to_string(s.to));
            HeadPlaces fast, plain;
            narrowed.Find(s.bytes->data(), s.length, s.from, s.to, fast);
            narrowed.Find(s.bytes->data(), s.length, s.from, s.to, plain, true);
            EXPECT_EQ(fast, plain);
            for (size_t kind = 0; kind < narrowed.KindCount(); ++kind) {
                std::vector<uint32_t> one;
                narrowed.FindOf(kind, s.bytes->data(), s.length, s.from, s.to, one);
                EXPECT_EQ(one, plain[kind]);
            }
        }
    }
    // What is compared holds heads of every kind.
    HeadPlaces plain;
    heads->candidates->Find(dense.data(), dense.size(), 0, dense.size(), plain, true);
    for (const auto& kind : plain) EXPECT_GT(kind.size(), 20u);
}

}  // namespace
}  // namespace kelvara_carve_test
