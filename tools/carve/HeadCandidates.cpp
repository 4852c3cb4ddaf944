/*
 * Finds where heads of several kinds begin by comparing blocks of bytes with a small set of byte
 * patterns and asking the kinds' own tests at the hits. The constructor settles which kinds are
 * found through patterns and which block widths may run; the searches change nothing in the
 * object. A search by anchors takes one block with hits after another from NextHit and hands its
 * places, lowest first, to Confirm, which steps back from the anchor byte to the head. The
 * remaining kinds go through FindEveryPlace, so a kind takes one of the two ways and its list
 * comes out ascending, without duplicates or sorting.
 */
#include "HeadCandidates.h"

#include <algorithm>

#include "core/VectorPaths.h"
#if KELVARA_SSE2_PATHS
#include <emmintrin.h>
#endif
#if KELVARA_AVX2_PATHS
#include <immintrin.h>
#endif

namespace kelvara_carve {

using NAVO_STREAM::HeadAnchor;

namespace {

// The form of a pattern that the block searches take. The flag is the reverse of Pattern's
// `followed`: where it is set, `follower` has no say.
struct PatternBytes {
    uint8_t value, follower;
    bool anyFollower;
};

#if KELVARA_SSE2_PATHS
// The places among the sixteen from `p` where one of the `N` patterns holds;
// reads the byte behind the sixteenth too.
template <size_t N>
KELVARA_SSE2_FUNCTION const uint8_t* NarrowHit(const PatternBytes* patterns, const uint8_t* p, const uint8_t* vectorEnd,
                                              uint64_t& places) {
    __m128i values[N], followers[N], anyFollower[N];
    for (size_t k = 0; k < N; ++k) {
        values[k] = _mm_set1_epi8(char(patterns[k].value));
        followers[k] = _mm_set1_epi8(char(patterns[k].follower));
        // All ones here make the follower's compare come out true whatever byte lies behind, so a
        // lone value needs no branch in the loop.
        anyFollower[k] = _mm_set1_epi8(char(patterns[k].anyFollower ? 0xFF : 0));
    }
    // The last block may end right at vectorEnd, and the load from p + 1 then reads the byte at
    // vectorEnd itself, which must be readable.
    for (; vectorEnd - p >= 16; p += 16) {
        // Unaligned loads, as the caller goes on right behind a hit and a block can therefore
        // begin at any address.
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i behind = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        __m128i hits = _mm_setzero_si128();
        for (size_t k = 0; k < N; ++k)
            hits = _mm_or_si128(hits, _mm_and_si128(_mm_cmpeq_epi8(here, values[k]),
                                                    _mm_or_si128(_mm_cmpeq_epi8(behind, followers[k]), anyFollower[k])));
        const uint32_t mask = uint32_t(_mm_movemask_epi8(hits));
        if (mask != 0) {
            places = mask;
            return p;
        }
    }
    // Without a hit, p stands at the first place not yet searched, with fewer than sixteen left
    // for the caller to go through.
    places = 0;
    return p;
}
#endif

#if KELVARA_AVX2_PATHS
// Gives the hits of 64 places in one mask and leaves up to 63 places unsearched at the end.
template <size_t N>
KELVARA_AVX2_FUNCTION const uint8_t* WideHit(const PatternBytes* patterns, const uint8_t* p, const uint8_t* vectorEnd,
                                            uint64_t& places) {
    __m256i values[N], followers[N], anyFollower[N];
    for (size_t k = 0; k < N; ++k) {
        values[k] = _mm256_set1_epi8(char(patterns[k].value));
        followers[k] = _mm256_set1_epi8(char(patterns[k].follower));
        anyFollower[k] = _mm256_set1_epi8(char(patterns[k].anyFollower ? 0xFF : 0));
    }
    auto holds = [&](const uint8_t* at) KELVARA_AVX2_FUNCTION {
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i behind = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
        __m256i hits = _mm256_setzero_si256();
        for (size_t k = 0; k < N; ++k)
            hits = _mm256_or_si256(hits, _mm256_and_si256(_mm256_cmpeq_epi8(here, values[k]),
                                                          _mm256_or_si256(_mm256_cmpeq_epi8(behind, followers[k]),
                                                                          anyFollower[k])));
        // The cast to 32 bits has to come first: a hit at place 31 makes the int negative, and
        // widening it directly would set bits 32 to 63 too, as false hits in the second block's
        // half of the mask.
        return uint64_t(uint32_t(_mm256_movemask_epi8(hits)));
    };
    // Two blocks a step: the loads of the second overlap the compares of the
    // first.
    for (; vectorEnd - p >= 64; p += 64) {
        // The shift binds before the or: a hit at p + 37 is bit 5 of the second block and becomes
        // bit 37 of the mask.
        const uint64_t mask = holds(p) | holds(p + 32) << 32;
        if (mask != 0) {
            places = mask;
            return p;
        }
    }
    places = 0;
    return p;
}

// Sixty-four places at a time against every pattern, two blocks a step, the
// mask registers saying at once which places hold.
template <size_t N>
KELVARA_AVX512_FUNCTION const uint8_t* WidestHit(const PatternBytes* patterns, const uint8_t* p,
                                                const uint8_t* vectorEnd, uint64_t& places) {
    __m512i values[N], followers[N];
    // The compares give plain 64-bit masks here, so the lone values' pass is an integer and not a
    // vector.
    uint64_t anyFollower[N];
    for (size_t k = 0; k < N; ++k) {
        values[k] = _mm512_set1_epi8(char(patterns[k].value));
        followers[k] = _mm512_set1_epi8(char(patterns[k].follower));
        anyFollower[k] = patterns[k].anyFollower ? ~uint64_t(0) : 0;
    }
    auto holds = [&](const uint8_t* at) KELVARA_AVX512_FUNCTION {
        const __m512i here = _mm512_loadu_si512(at);
        const __m512i behind = _mm512_loadu_si512(at + 1);
        uint64_t mask = 0;
        for (size_t k = 0; k < N; ++k)
            mask |= _mm512_cmpeq_epi8_mask(here, values[k]) &
                    (_mm512_cmpeq_epi8_mask(behind, followers[k]) | anyFollower[k]);
        return mask;
    };
    for (; vectorEnd - p >= 128; p += 128) {
        const uint64_t first = holds(p), second = holds(p + 64);
        if ((first | second) != 0) {
            // One mask holds 64 places, so where both blocks have hits the first is returned
            // alone. The second's are not lost: the caller goes on behind the first's last hit and
            // meets them again.
            places = first != 0 ? first : second;
            return first != 0 ? p : p + 64;
        }
    }
    // Takes the one block of 64 that may be left when fewer than 128 places remain.
    for (; vectorEnd - p >= 64; p += 64) {
        const uint64_t mask = holds(p);
        if (mask != 0) {
            places = mask;
            return p;
        }
    }
    places = 0;
    return p;
}
#endif

using BlockSearch = const uint8_t* (*)(const PatternBytes*, const uint8_t*, const uint8_t*, uint64_t&);

// A function template cannot be passed as a template argument, so each search is wrapped in a
// class template that Unrolled can take.
#define KELVARA_SEARCH_TABLE(Name)                                                        \
    template <size_t N>                                                                   \
    struct Name##Of {                                                                     \
        static constexpr BlockSearch kSearch = Name<N>;                                   \
    };
#if KELVARA_SSE2_PATHS
KELVARA_SEARCH_TABLE(NarrowHit)
#endif
#if KELVARA_AVX2_PATHS
KELVARA_SEARCH_TABLE(WideHit)
KELVARA_SEARCH_TABLE(WidestHit)
#endif
#undef KELVARA_SEARCH_TABLE

// The search for `count` patterns (1 to 8), its loops unrolled for them.
template <template <size_t> class Of>
BlockSearch Unrolled(size_t count) {
    // The default stands for eight. A count of zero must not get here, since eight patterns would
    // then be read; NextHit asks for that first.
    switch (count) {
        case 1: return Of<1>::kSearch;
        case 2: return Of<2>::kSearch;
        case 3: return Of<3>::kSearch;
        case 4: return Of<4>::kSearch;
        case 5: return Of<5>::kSearch;
        case 6: return Of<6>::kSearch;
        case 7: return Of<7>::kSearch;
        default: return Of<8>::kSearch;
    }
}

}  // namespace

// Each width also demands the narrower one, so whatever a wide search leaves at its end can go to
// the sixteen-byte search. A widestBlock of 1 turns off all three.
HeadCandidates::HeadCandidates(std::vector<HeadKind> kinds, uint32_t widestBlock)
    : kinds_(std::move(kinds)),
      sse2_(widestBlock >= 16 && NAVO_STREAM::ProcessorRunsSse2()),
      avx2_(widestBlock >= 32 && sse2_ && NAVO_STREAM::ProcessorRunsAvx2()),
      avx512_(widestBlock >= 64 && avx2_ && NAVO_STREAM::ProcessorRunsAvx512Bw()) {
    // Kinds whose anchors add no more patterns than the search takes are
    // found through them; the others are asked at every place.
    for (size_t k = 0; k < kinds_.size() && k < 64; ++k) {
        if (!kinds_[k].anchor.present) continue;
        const uint64_t with = anchoredKinds_ | uint64_t(1) << k;
        // A kind that does not fit is passed over, and later ones are still tried: with seven
        // patterns taken, a kind adding two is left out, but one adding a single pattern, or
        // sharing known ones, still gets in.
        if (PatternsOf(with).size() <= kMostPatterns) anchoredKinds_ = with;
    }
    patterns_ = PatternsOf(anchoredKinds_);
}

// Pairs each value with each follower: two values and two followers make four patterns, two values
// without followers make two. A pattern shared by several kinds is kept once, which is why a hit
// does not tell whose it is.
std::vector<HeadCandidates::Pattern> HeadCandidates::PatternsOf(uint64_t kindMask) const {
    std::vector<Pattern> patterns;
    auto add = [&patterns](const Pattern& pattern) {
        for (const Pattern& known : patterns)
            if (known.value == pattern.value && known.followed == pattern.followed &&
                known.follower == pattern.follower)
                return;
        patterns.push_back(pattern);
    };
    for (size_t k = 0; k < kinds_.size() && k < 64; ++k) {
        if ((kindMask >> k & 1) == 0) continue;
        const HeadAnchor& anchor = kinds_[k].anchor;
        for (uint32_t v = 0; v < anchor.valueCount; ++v) {
            // The follower is set to 0 for a lone value so that equal lone values compare as equal
            // above.
            if (anchor.followerCount == 0) add({anchor.values[v], false, 0});
            for (uint32_t f = 0; f < anchor.followerCount; ++f) add({anchor.values[v], true, anchor.followers[f]});
        }
    }
    return patterns;
}

bool HeadCandidates::AnchorHolds(size_t k, const uint8_t* at, const uint8_t* end) const {
    const HeadAnchor& anchor = kinds_[k].anchor;
    // Asked again although a pattern held here, because it may have been another kind's.
    if (std::find(anchor.values, anchor.values + anchor.valueCount, *at) == anchor.values + anchor.valueCount)
        return false;
    if (anchor.followerCount == 0) return true;
    // At the data's last byte there is no follower to read, so an anchor that needs one does not
    // hold.
    return at + 1 < end &&
           std::find(anchor.followers, anchor.followers + anchor.followerCount, at[1]) !=
               anchor.followers + anchor.followerCount;
}

void HeadCandidates::Confirm(uint64_t kindMask, const uint8_t* data, size_t length, size_t from, size_t to,
                             const uint8_t* at, HeadPlaces& found) const {
    for (size_t k = 0; k < kinds_.size(); ++k) {
        if ((kindMask >> k & 1) == 0) continue;
        const size_t position = kinds_[k].anchor.position;
        const size_t anchorAt = size_t(at - data);
        // Compared before subtracting, as the unsigned difference would wrap for an anchor near
        // the start. With from 100, to 200 and position 2, anchors at 102 to 201 pass, giving
        // heads 100 to 199.
        if (anchorAt < from + position || anchorAt - position >= to) continue;
        const size_t head = anchorAt - position;
        // The span is checked before the test runs, which would otherwise read past the data.
        if (head + kinds_[k].span > length || !AnchorHolds(k, at, data + length)) continue;
        // Offsets are kept in 32 bits, so heads must lie within the first 4 GiB of the data.
        if (kinds_[k].isHeadAt(data + head)) found[k].push_back(uint32_t(head));
    }
}

void HeadCandidates::FindEveryPlace(uint64_t kindMask, const uint8_t* data, size_t length, size_t from, size_t to,
                                    HeadPlaces& found) const {
    for (size_t k = 0; k < kinds_.size(); ++k) {
        if ((kindMask >> k & 1) == 0) continue;
        // One past the last head whose span still fits: 10 bytes and a span of 4 give 7, so heads
        // 0 to 6 are asked. Data shorter than the span gives 0 and the loop does not run.
        const size_t last = length >= kinds_[k].span ? std::min(to, length - kinds_[k].span + 1) : 0;
        for (size_t head = from; head < last; ++head)
            if (kinds_[k].isHeadAt(data + head)) found[k].push_back(uint32_t(head));
    }
}

HeadCandidates::Hit HeadCandidates::NextHit(const std::vector<Pattern>& patterns, const uint8_t* from,
                                            const uint8_t* end) const {
    // Holds at most kMostPatterns; the constructor keeps the anchored kinds within that, and a
    // single one of them has no more patterns than they have together.
    PatternBytes bytes[kMostPatterns];
    for (size_t k = 0; k < patterns.size(); ++k)
        bytes[k] = {patterns[k].value, patterns[k].follower, !patterns[k].followed};
    uint64_t places = 0;
    // The blocks read the byte behind their last place, which lies before
    // the data's end.
    const uint8_t* p = from;
    if (!patterns.empty()) {
#if KELVARA_AVX2_PATHS
        if (avx512_) p = Unrolled<WidestHitOf>(patterns.size())(bytes, p, end, places);
        else if (avx2_) p = Unrolled<WideHitOf>(patterns.size())(bytes, p, end, places);
#endif
#if KELVARA_SSE2_PATHS
        // Runs on from where a wider search stopped, or from the start if none ran; a hit already
        // found skips it.
        if (places == 0 && sse2_) p = Unrolled<NarrowHitOf>(patterns.size())(bytes, p, end, places);
#endif
        if (places != 0) return {p, places};
    }
    // The last few places, one by one.
    for (; p < end; ++p)
        for (size_t k = 0; k < patterns.size(); ++k)
            if (*p == bytes[k].value && (bytes[k].anyFollower || p[1] == bytes[k].follower)) return {p, 1};
    // No places set is the sign that nothing is left before `end`.
    return {end, 0};
}

void HeadCandidates::FindByAnchors(uint64_t kindMask, const std::vector<Pattern>& patterns, const uint8_t* data,
                                   size_t length, size_t from, size_t to, HeadPlaces& found) const {
    // An empty stretch has to leave here, as length - 1 below would wrap.
    if (length == 0 || from >= to) return;
    // Every anchor byte of a head that begins in [from, to) lies in
    // [from, to + 3]; the byte behind the data's last place is asked one by
    // one, as the blocks read one byte behind their places.
    const size_t last = std::min(to + 3, length);
    const uint8_t* const dataEnd = data + length;
    // With 100 bytes and to at 100, the blocks cover places up to 98 and place 99 is asked at the
    // end; with to at 50 they stop before 53 and that last step falls away.
    const uint8_t* const blockEnd = data + std::min(last, length - 1);
    for (const uint8_t* p = data + from; p < blockEnd;) {
        const Hit hit = NextHit(patterns, p, blockEnd);
        if (hit.places == 0) {
            p = blockEnd;
            break;
        }
        // Takes the set bits from the lowest up, clearing one a round. With hits at bits 3 and 9
        // the search then goes on at block + 10, which works for any block width.
        for (uint64_t places = hit.places; places != 0; places &= places - 1)
            Confirm(kindMask, data, length, from, to, hit.block + __builtin_ctzll(places), found);
        // No pattern holds behind the block's last hit within the block.
        p = hit.block + (64 - __builtin_clzll(hit.places));
    }
    // The data's last place, which has no byte behind it.
    if (last == length) Confirm(kindMask, data, length, from, to, dataEnd - 1, found);
}

void HeadCandidates::Find(const uint8_t* data, size_t length, size_t from, size_t to, HeadPlaces& found,
                          bool everyPlace) const {
    // Drops earlier results and makes the list per kind that the searches index into.
    found.assign(kinds_.size(), {});
    // Shifting by 64 is undefined, so 64 kinds get their full mask directly; three kinds give
    // binary 111.
    const uint64_t all = kinds_.size() >= 64 ? ~uint64_t(0) : (uint64_t(1) << kinds_.size()) - 1;
    if (everyPlace) {
        FindEveryPlace(all, data, length, from, to, found);
        return;
    }
    FindByAnchors(anchoredKinds_, patterns_, data, length, from, to, found);
    FindEveryPlace(all & ~anchoredKinds_, data, length, from, to, found);
}

void HeadCandidates::FindOf(size_t kind, const uint8_t* data, size_t length, size_t from, size_t to,
                            std::vector<uint32_t>& found, bool everyPlace) const {
    HeadPlaces places(kinds_.size());
    const uint64_t mask = uint64_t(1) << kind;
    // An anchored kind is searched with its own patterns alone, so other kinds' anchors cost no
    // confirming.
    if (everyPlace || (anchoredKinds_ & mask) == 0) FindEveryPlace(mask, data, length, from, to, places);
    else FindByAnchors(mask, PatternsOf(mask), data, length, from, to, places);
    found.swap(places[kind]);
}

}  // namespace kelvara_carve
