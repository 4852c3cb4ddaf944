// The places in a stretch of bytes where a head of any of several kinds
// begins, found in one pass: the anchors of every kind (the byte values its
// heads hold at one place, with the byte behind) are compared with sixteen,
// thirty-two or sixty-four bytes at once, and each place where one holds is
// confirmed by that kind's own head test. The plain twin asks every kind's
// test at every place and gives the same places.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/StreamParser.h"

namespace kelvara_carve {

struct HeadKind {
    // Absent where any place may begin a head: every place is then asked.
    NAVO_STREAM::HeadAnchor anchor;
    // The bytes from a head's first one that the test reads.
    uint32_t span = 4;
    std::function<bool(const uint8_t* head)> isHeadAt;
};

// Where the heads of each kind begin: offsets into the searched bytes, in
// order, one list per kind.
using HeadPlaces = std::vector<std::vector<uint32_t>>;

class HeadCandidates {
public:
    // `widestBlock`: the most bytes compared at once (64, 32, 16, or 1 for
    // none), as far as the processor runs them; tests choose narrower ones.
    explicit HeadCandidates(std::vector<HeadKind> kinds, uint32_t widestBlock = 64);

    size_t KindCount() const { return kinds_.size(); }
    // The same kinds, searched with blocks of at most `widestBlock` bytes.
    HeadCandidates Narrowed(uint32_t widestBlock) const { return HeadCandidates(kinds_, widestBlock); }

    // The heads that begin in [from, to) of the `length` bytes at `data`,
    // each read only where all of its span lies in them; `found` gets one
    // list per kind. `everyPlace` asks every test at every place instead.
    void Find(const uint8_t* data, size_t length, size_t from, size_t to, HeadPlaces& found,
              bool everyPlace = false) const;
    // The same for one kind alone.
    void FindOf(size_t kind, const uint8_t* data, size_t length, size_t from, size_t to,
                std::vector<uint32_t>& found, bool everyPlace = false) const;

    // At most this many (value, follower) pairs and lone values are searched
    // for at once; kinds beyond them are asked at every place.
    static constexpr size_t kMostPatterns = 8;

private:
    struct Pattern {
        uint8_t value = 0;
        bool followed = false;  // false: any byte may follow
        uint8_t follower = 0;
    };
    struct Hit {
        const uint8_t* block;
        uint64_t places;  // bit i: the pattern holds at block + i
    };

    // Whether kind `k`'s anchor holds with its anchor byte at `at`, which
    // lies before `end`.
    bool AnchorHolds(size_t k, const uint8_t* at, const uint8_t* end) const;
    // Asks the kinds in `mask` about the head whose anchor byte lies at `at`.
    void Confirm(uint64_t kindMask, const uint8_t* data, size_t length, size_t from, size_t to, const uint8_t* at,
                 HeadPlaces& found) const;
    void FindEveryPlace(uint64_t kindMask, const uint8_t* data, size_t length, size_t from, size_t to,
                        HeadPlaces& found) const;
    void FindByAnchors(uint64_t kindMask, const std::vector<Pattern>& patterns, const uint8_t* data, size_t length,
                       size_t from, size_t to, HeadPlaces& found) const;
    std::vector<Pattern> PatternsOf(uint64_t kindMask) const;
    // The first block from `from` whose places before `end` hold a pattern;
    // `end` stands at least one byte before the data's end.
    Hit NextHit(const std::vector<Pattern>& patterns, const uint8_t* from, const uint8_t* end) const;

    std::vector<HeadKind> kinds_;
    uint64_t anchoredKinds_ = 0;  // the kinds found through their anchors
    std::vector<Pattern> patterns_;
    bool sse2_, avx2_, avx512_;
};

}  // namespace kelvara_carve
