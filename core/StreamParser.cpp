#include "StreamParser.h"

#include <cstring>
#include <functional>

#include "ByteReader.h"
#include "VectorPaths.h"
#include "WorkBuffer.h"
#if KELVARA_SSE2_PATHS
#include <emmintrin.h>
#endif
#if KELVARA_AVX2_PATHS
#include <immintrin.h>
#endif

namespace NAVO_STREAM {

namespace {

constexpr uint32_t kNoByteRead = 0xFFFFFFFF;
// Fewer bytes than this at the top of the loop are carried without a scan.
constexpr uint32_t kShortTail = 16;
// The most a carry adds to the bytes of the chunk it keeps: the register's four
// bytes in front of a short tail.
constexpr uint32_t kMostCarryGrowth = 4 + kShortTail;
// The most bytes a head is read over, its four bytes included.
constexpr uint32_t kMostHeadSpan = 24;

void WriteBe32(uint8_t* out, uint32_t word) {
    out[0] = uint8_t(word >> 24);
    out[1] = uint8_t(word >> 16);
    out[2] = uint8_t(word >> 8);
    out[3] = uint8_t(word);
}

// Finds, from a place that only moves forward, the next byte before `end`
// that is one of the anchor's values and, where the anchor names followers,
// has one of them right behind it; `end` when there is none. The byte behind
// the last one before `end` still lies in the data: `end` stands `lag` bytes
// before the data's end, at least one when there are followers.
class AnchorSearch {
public:
    // `vectors`: the processor runs the SSE2 paths; `wide`: the AVX2 ones too;
    // `widest`: the AVX-512 ones as well.
    AnchorSearch(const HeadAnchor& headAnchor, const uint8_t* searchEnd, bool vectors, bool wide, bool widest)
        : end(searchEnd), anchor(headAnchor) {
        // Where the run-time's memchr is fast, it serves one value alone best.
        blocks = vectors && (anchor.valueCount > 1 || anchor.followerCount > 0 || kBlocksServeOneValue);
        wideBlocks = blocks && wide;
        widestBlocks = wideBlocks && widest;
        // One value with one follower: two bytes that rarely stand together.
        pair = anchor.valueCount == 1 && anchor.followerCount == 1;
#if KELVARA_SSE2_PATHS
        if (blocks) PrepareBlocks();
#endif
#if KELVARA_AVX2_PATHS
        // The pair search compares its two bytes without tables.
        if (wideBlocks && !pair) {
            valueTables = MemberTablesOf(anchor.values, anchor.valueCount);
            followerTables = FollowerTablesOf(anchor);
        }
#endif
    }

    const uint8_t* Next(const uint8_t* from) {
#if KELVARA_AVX2_PATHS
        // A place that the wide searches find is the next hit: they compare
        // every value and follower exactly. Otherwise the sixteen-byte search
        // goes through the last bytes. Two bytes that rarely stand together
        // are found at the pace of memory thirty-two at a time already.
        if (widestBlocks && !pair && SkipWidestBlocks(from)) return from;
        if (wideBlocks && (pair ? SkipPairWideBlocks(from) : SkipWideBlocks(from))) return from;
#endif
#if KELVARA_SSE2_PATHS
        if (blocks) from = pair ? SkipPairBlocks(from) : SkipBlocks(from);
#endif
        for (;;) {
            const uint8_t* hit = NextAnchorByte(from);
            if (hit == end || Followed(hit)) return hit;
            from = hit + 1;
        }
    }

    const uint8_t* const end;

private:
    bool Followed(const uint8_t* hit) const {
        if (anchor.followerCount == 0) return true;
        for (uint32_t k = 0; k < anchor.followerCount; ++k)
            if (hit[1] == anchor.followers[k]) return true;
        return false;
    }

    // Where each value next stands is searched once per stretch, so the hunt
    // stays linear in the bytes.
    const uint8_t* NextAnchorByte(const uint8_t* from) {
        const uint8_t* hit = end;
        for (uint32_t k = 0; k < anchor.valueCount; ++k) {
            if (next[k] == nullptr || next[k] < from) {
                const void* found = std::memchr(from, anchor.values[k], size_t(end - from));
                next[k] = found != nullptr ? static_cast<const uint8_t*>(found) : end;
            }
            if (next[k] < hit) hit = next[k];
        }
        return hit;
    }

#if KELVARA_SSE2_PATHS
    KELVARA_SSE2_FUNCTION void PrepareBlocks() {
        // Unused slots repeat the first value, so every block is compared
        // with all slots and the loops have a fixed length.
        for (uint32_t k = 0; k < HeadAnchor::kMostValues; ++k)
            values[k] = _mm_set1_epi8(char(anchor.values[k < anchor.valueCount ? k : 0]));
        for (uint32_t k = 0; k < HeadAnchor::kMostFollowers; ++k)
            followers[k] = _mm_set1_epi8(char(anchor.followers[k < anchor.followerCount ? k : 0]));
    }

    // Sixteen places at a time against every value and follower: the first
    // place that may be a hit, or the start of the last few bytes.
    KELVARA_SSE2_FUNCTION const uint8_t* SkipBlocks(const uint8_t* from) const {
        for (; end - from >= 16; from += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            __m128i hits = _mm_cmpeq_epi8(block, values[0]);
            for (uint32_t k = 1; k < HeadAnchor::kMostValues; ++k)
                hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, values[k]));
            uint32_t mask = uint32_t(_mm_movemask_epi8(hits));
            // Tested for every block alike: a test only where a value was met
            // would be a branch that no prediction gets right.
            if (anchor.followerCount > 0) {
                const __m128i behind = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 1));
                __m128i followed = _mm_cmpeq_epi8(behind, followers[0]);
                for (uint32_t k = 1; k < HeadAnchor::kMostFollowers; ++k)
                    followed = _mm_or_si128(followed, _mm_cmpeq_epi8(behind, followers[k]));
                mask &= uint32_t(_mm_movemask_epi8(followed));
            }
            if (mask != 0) return from + __builtin_ctz(mask);
        }
        return from;
    }

    // The same for one value and one follower, thirty-two places at a time.
    KELVARA_SSE2_FUNCTION const uint8_t* SkipPairBlocks(const uint8_t* from) const {
        for (; end - from >= 32; from += 32) {
            const uint32_t low = PairMask(from), high = PairMask(from + 16);
            if ((low | high) != 0) return from + __builtin_ctz(low | high << 16);
        }
        for (; end - from >= 16; from += 16) {
            const uint32_t mask = PairMask(from);
            if (mask != 0) return from + __builtin_ctz(mask);
        }
        return from;
    }

    // The places among the sixteen from `at` where the value stands with the
    // follower behind it; reads the byte behind the sixteenth too.
    KELVARA_SSE2_FUNCTION uint32_t PairMask(const uint8_t* at) const {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i behind = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
        return uint32_t(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, values[0]), _mm_cmpeq_epi8(behind, followers[0]))));
    }

    __m128i values[HeadAnchor::kMostValues];
    __m128i followers[HeadAnchor::kMostFollowers];
#endif
#if KELVARA_AVX2_PATHS
    // The same searches thirty-two places at a time, the tables made once per
    // search and loaded into registers in each function, so that no 32-byte
    // value is kept in the object. A byte's membership of the values (or of the
    // followers) is looked up by its two halves: each member has a bit of its
    // own, set in the low half's table at its low half and in the high half's
    // table at its high half, so a byte has the bit in both lookups exactly
    // when it is that member. Two lookups of sixteen entries serve all the
    // values, where one comparison per value would be needed.
    // Moves `from` to the hit `offset` places on; true.
    static bool Found(const uint8_t*& from, uint32_t offset) {
        from += offset;
        return true;
    }

    // pshufb looks up within each sixteen-byte lane: the sixteen entries
    // stand in every lane of the widest register.
    struct MemberTables {
        alignas(64) uint8_t low[64] = {};
        alignas(64) uint8_t high[64] = {};
    };
    static MemberTables MemberTablesOf(const uint8_t* members, uint32_t count) {
        MemberTables tables;
        for (uint32_t k = 0; k < count; ++k) {
            for (uint32_t lane = 0; lane < 64; lane += 16) {
                tables.low[lane + (members[k] & 15)] = uint8_t(tables.low[lane + (members[k] & 15)] | 1u << k);
                tables.high[lane + (members[k] >> 4)] = uint8_t(tables.high[lane + (members[k] >> 4)] | 1u << k);
            }
        }
        return tables;
    }

    // Bit k of a follower's entries says that it may follow values[k]: a
    // place is a hit where the bits of its byte and of the byte behind it
    // meet. Looked up by halves, a pair of followers of one value lets the
    // halves of each other pass too: the test stays a wider net than the
    // pairs, never a narrower one.
    static MemberTables FollowerTablesOf(const HeadAnchor& anchor) {
        MemberTables tables;
        const uint8_t everyValue = uint8_t((1u << anchor.valueCount) - 1);
        for (uint32_t j = 0; j < anchor.followerCount; ++j) {
            const uint8_t f = anchor.followers[j];
            const uint8_t follows = anchor.followedValues[j] != 0 ? anchor.followedValues[j] : everyValue;
            for (uint32_t lane = 0; lane < 64; lane += 16) {
                tables.low[lane + (f & 15)] = uint8_t(tables.low[lane + (f & 15)] | follows);
                tables.high[lane + (f >> 4)] = uint8_t(tables.high[lane + (f >> 4)] | follows);
            }
        }
        return tables;
    }

    struct WideTables {
        __m256i low, high;
    };
    static KELVARA_AVX2_FUNCTION WideTables WideTablesOf(const MemberTables& tables) {
        return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(tables.low)),
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tables.high))};
    }

    // The member bits of each of the thirty-two bytes.
    static KELVARA_AVX2_FUNCTION __m256i WideMemberBits(const __m256i& bytes, const WideTables& tables) {
        const __m256i halfMask = _mm256_set1_epi8(15);
        const __m256i lowHalves = _mm256_and_si256(bytes, halfMask);
        const __m256i highHalves = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), halfMask);
        return _mm256_and_si256(_mm256_shuffle_epi8(tables.low, lowHalves),
                                _mm256_shuffle_epi8(tables.high, highHalves));
    }

    KELVARA_AVX2_FUNCTION bool SkipWideBlocks(const uint8_t*& from) const {
        const WideTables values = WideTablesOf(valueTables);
        const WideTables followers = WideTablesOf(followerTables);
        for (; end - from >= 32; from += 32) {
            __m256i bits = WideMemberBits(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)), values);
            if (anchor.followerCount > 0)
                bits = _mm256_and_si256(
                    bits, WideMemberBits(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 1)), followers));
            const uint32_t misses = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bits, _mm256_setzero_si256())));
            if (misses != 0xFFFFFFFFu) return Found(from, uint32_t(__builtin_ctz(~misses)));
        }
        return false;
    }

    // Sixty-four places at a time, the lookups as above; the mask registers
    // say at once which bytes are members.
    struct WidestTables {
        __m512i low, high;
    };
    static KELVARA_AVX512_FUNCTION WidestTables WidestTablesOf(const MemberTables& tables) {
        return {_mm512_loadu_si512(tables.low), _mm512_loadu_si512(tables.high)};
    }

    static KELVARA_AVX512_FUNCTION __m512i WidestMemberBits(const __m512i& bytes, const WidestTables& tables) {
        const __m512i halfMask = _mm512_set1_epi8(15);
        const __m512i lowHalves = _mm512_and_si512(bytes, halfMask);
        const __m512i highHalves = _mm512_and_si512(_mm512_srli_epi16(bytes, 4), halfMask);
        return _mm512_and_si512(_mm512_shuffle_epi8(tables.low, lowHalves),
                                _mm512_shuffle_epi8(tables.high, highHalves));
    }

    // The followers' bits come from the sixty-four bytes one place along,
    // so that each place meets the bits of its own follower.
    KELVARA_AVX512_FUNCTION bool SkipWidestBlocks(const uint8_t*& from) const {
        const WidestTables values = WidestTablesOf(valueTables);
        const WidestTables followers = WidestTablesOf(followerTables);
        for (; end - from >= 64; from += 64) {
            const __m512i bits = WidestMemberBits(_mm512_loadu_si512(from), values);
            const uint64_t hits =
                anchor.followerCount > 0
                    ? _mm512_test_epi8_mask(bits, WidestMemberBits(_mm512_loadu_si512(from + 1), followers))
                    : _mm512_test_epi8_mask(bits, bits);
            if (hits != 0) return Found(from, uint32_t(__builtin_ctzll(hits)));
        }
        return false;
    }

    KELVARA_AVX2_FUNCTION bool SkipPairWideBlocks(const uint8_t*& from) const {
        const __m256i value = _mm256_set1_epi8(char(anchor.values[0]));
        const __m256i follower = _mm256_set1_epi8(char(anchor.followers[0]));
        for (; end - from >= 64; from += 64) {
            const uint64_t mask = uint64_t(WidePairMask(from, value, follower)) |
                                  uint64_t(WidePairMask(from + 32, value, follower)) << 32;
            if (mask != 0) return Found(from, uint32_t(__builtin_ctzll(mask)));
        }
        for (; end - from >= 32; from += 32) {
            const uint32_t mask = WidePairMask(from, value, follower);
            if (mask != 0) return Found(from, uint32_t(__builtin_ctz(mask)));
        }
        return false;
    }

    // The places among the thirty-two from `at` where the value stands with
    // the follower behind it; reads the byte behind the last one too.
    static KELVARA_AVX2_FUNCTION uint32_t WidePairMask(const uint8_t* at, const __m256i& value,
                                                       const __m256i& follower) {
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i behind = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
        return uint32_t(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(here, value), _mm256_cmpeq_epi8(behind, follower))));
    }
#endif
    const HeadAnchor& anchor;
    bool blocks = false;
    bool wideBlocks = false;
    bool widestBlocks = false;
#if KELVARA_AVX2_PATHS
    MemberTables valueTables, followerTables;
#endif
    bool pair = false;
    const uint8_t* next[HeadAnchor::kMostValues] = {};
};

}  // namespace

StreamParser::StreamParser(uint8_t* buffer, const ReadingSetup& setup)
    : StreamParser(buffer, setup, setup.vectors.known ? setup.vectors : VectorSupport::OfProcessor()) {}

StreamParser::StreamParser(uint8_t* buffer, const ReadingSetup& setup, const VectorSupport& vectors)
    : readingMode(setup.mode),
      vectorHunt(vectors.sse2),
      wideHunt(vectors.avx2),
      widestHunt(vectors.avx512bw),
      workBuffer(buffer),
      cursor(buffer),
      heldStart(buffer),
      observer(setup.observer) {}

StreamParser::~StreamParser() {
    if (currentFrame != nullptr) frameList.ReleaseFrame(currentFrame);
    currentFrame = nullptr;
}

H264_FRAME_INFO* StreamParser::AcquireRecord() {
    currentFrame = frameList.AcquireFrame();
    return currentFrame;
}

bool BeginsOneOf(const uint32_t* heads, uint32_t count, uint32_t prefix, uint32_t read) {
    const uint32_t shift = 8 * (4 - read);
    for (uint32_t i = 0; i < count; ++i)
        if (heads[i] >> shift == prefix) return true;
    return false;
}

BytesBehind StreamParser::ReadBytesBehindOneOf(const uint32_t* heads, uint32_t count) {
    return ReadBytesBehind(
        [heads, count](uint32_t prefix, uint32_t read) { return BeginsOneOf(heads, count, prefix, read); });
}

void StreamParser::PrefetchAhead(uint32_t distance, uint32_t span) const {
#if defined(__GNUC__)
    if (distance >= remaining || span == 0) return;
    const uint8_t* first = cursor + distance;
    const uint32_t lastOffset = span - 1 < remaining - distance ? span - 1 : remaining - distance - 1;
    __builtin_prefetch(first);
    // A head that straddles a cache line needs the next line as well.
    __builtin_prefetch(first + lastOffset);
#else
    (void)distance;
    (void)span;
#endif
}

void StreamParser::SkipBytesOf(uint8_t value, uint32_t most) {
    uint32_t skipped = 0;
    for (; skipped < most && remaining > 0 && *cursor == value; ++skipped) {
        ++cursor;
        --remaining;
    }
    padSkipped += skipped;
}

void StreamParser::SetHeadAnchor(uint32_t position, uint8_t value) { SetHeadAnchor(position, &value, 1, nullptr, 0); }

void StreamParser::SetHeadAnchor(uint32_t position, const uint8_t* values, uint32_t count, const uint8_t* followers,
                                 uint32_t followerCount, const uint8_t* followedValues) {
    headAnchor = HeadAnchor{};
    headAnchor.present = position < 4 && count > 0 && count <= HeadAnchor::kMostValues &&
                         followerCount <= HeadAnchor::kMostFollowers && (followerCount == 0 || position < 3);
    if (!headAnchor.present) return;
    headAnchor.position = uint8_t(position);
    headAnchor.valueCount = uint8_t(count);
    for (uint32_t k = 0; k < count; ++k) headAnchor.values[k] = values[k];
    headAnchor.followerCount = uint8_t(followerCount);
    for (uint32_t k = 0; k < followerCount; ++k) {
        headAnchor.followers[k] = followers[k];
        headAnchor.followedValues[k] = followedValues != nullptr ? followedValues[k] : 0;
    }
}

bool StreamParser::InWorkBuffer(const uint8_t* p) const {
    std::less_equal<const uint8_t*> notAfter;
    return notAfter(workBuffer, p) && notAfter(p, workBuffer + kWorkBufferSize);
}

int32_t StreamParser::InputData(uint8_t* data, uint32_t len) { return InputDataAt(data, len, chunkEnd); }

int32_t StreamParser::InputDataAt(uint8_t* data, uint32_t len, uint64_t offset) {
    if (data == nullptr || len == 0) return -1;
    // Every recording time of this call is converted at one moment.
    parsingMoment.Forget();
    // The held bytes are the stream's bytes just before the end of the last
    // chunk.
    heldOffset = chunkEnd - heldBytes;
    chunkEnd = offset + len;
    if (!huntStarted) {
        huntStarted = true;
        huntFrom = offset;
    }

    // A chunk that lies wholly within bytes being passed over is taken without
    // being kept, however large it is; of a chunk that ends them, the rest is
    // parsed as a chunk of its own.
    if (passOverBytes >= len) {
        frameList.RecycleReady();
        passOverBytes -= len;
        return 0;
    }
    data += passOverBytes;
    offset += passOverBytes;
    len -= passOverBytes;
    passOverBytes = 0;
    chunkData = data;
    chunkLength = len;
    chunkOffset = offset;
    return FeedChunk(data, len);
}

int32_t StreamParser::FeedChunk(uint8_t* data, uint32_t len) {
    // A chunk that would overfill the work buffer costs everything held; the
    // frames of the previous call can still be taken.
    if (uint64_t(heldBytes) + len > kWorkBufferSize) {
        ForgetCarry();
        return 0;
    }
    MakeRoomBehindHeld(len);
    unjoinedBytes = 0;
    frameList.RecycleReady();
    syncWord = kNoByteRead;
    priorEnd = nullptr;
    priorCount = 0;
    // The held bytes, and with them the pending frame's first part, stay where
    // they lie for the whole call.
    heldStart = cursor;
    heldAtCallStart = heldBytes;

    if (needBytes != 0) {
        // A frame that lies whole in the held bytes and waits for what
        // follows it: the chunk joins it, and it is settled in the work buffer.
        if (tailPending) {
            AppendHeld(data, len);
            return SettleHeldFrame();
        }
        // The chunk lies wholly within the pending frame: it only grows.
        if (len < needBytes) {
            AppendHeld(data, len);
            needBytes -= len;
            return 0;
        }
        // A pending frame without a record cannot be finished: give it up.
        if (currentFrame == nullptr) {
            ForgetCarry();
            return 0;
        }
        // The chunk completes the pending frame, which now lies whole where
        // its record points; the rest of the chunk is parsed where it lies.
        priorEnd = heldStart + heldBytes;
        priorCount = heldBytes;
        AppendHeld(data, needBytes);
        cursor = data + needBytes;
        remaining = len - needBytes;
        dataStart = data;
        if (!SettleFrame(data, len)) return 0;
    } else if (heldBytes > 0) {
        // A carry in which no head begins is hunted through where it lies,
        // and the chunk is parsed where it lies, as it would be once joined.
        uint32_t word;
        if (CarryBeginsNoHead(data, len, &word)) return ParseChunkAfterCarry(data, len, word);
        // Otherwise the chunk joins it and the work buffer is parsed.
        AppendHeld(data, len);
        remaining = heldBytes;
        dataStart = heldStart;
    } else {
        // Nothing held: frames are cut from the chunk where it lies.
        cursor = data;
        remaining = len;
        dataStart = data;
    }
    return ParseInHand();
}

bool StreamParser::CarryBeginsNoHead(const uint8_t* data, uint32_t len, uint32_t* word) {
    // Joined, the carry and the chunk would be hunted from the carry's first
    // byte with an empty register, every value asked about. The values whose
    // first byte lies in the carry end at most three bytes into the chunk;
    // when none of them is a head, the hunt goes through the carry without
    // stopping and is in the chunk from then on. Asking changes nothing.
    // Kept for the plain placement, for chunks so short that the joined data
    // would be carried as a short tail, and for chunks that fill the work
    // buffer so nearly that a carry of the joined data might not fit.
    if (heldPlacement != HeldPlacement::kCopyOnce || uint64_t(heldBytes) + len < kShortTail || len < 4 ||
        uint64_t(heldBytes) + len + kMostCarryGrowth + 4 >= kWorkBufferSize)
        return false;
    *word = kNoByteRead;
    if (IsFrameHead(word)) return false;
    for (uint32_t i = 0; i < heldBytes + 3; ++i) {
        *word = *word << 8 | (i < heldBytes ? heldStart[i] : data[i - heldBytes]);
        if (IsFrameHead(word)) return false;
    }
    return true;
}

int32_t StreamParser::ParseChunkAfterCarry(uint8_t* data, uint32_t len, uint32_t word) {
    // The register holds the carry's last bytes and the chunk's first three,
    // as the joined hunt leaves it there; the carry is spent, and nothing in
    // the work buffer is in use in this call.
    syncWord = word;
    // The limit on what a head waiting for its header may keep counts the
    // joined bytes, as it would have.
    unjoinedBytes = heldBytes + len;
    heldBytes = 0;
    cursor = data + 3;
    remaining = len - 3;
    dataStart = data;
    // The joined hunt is already past its check for a short tail.
    return ParseInHand(false);
}

int32_t StreamParser::SettleHeldFrame() {
    // The held bytes begin with the frame; what came behind it follows.
    tailPending = false;
    dataStart = heldStart;
    priorEnd = nullptr;
    priorCount = 0;
    cursor = heldStart + frameSpan;
    remaining = heldBytes - frameSpan;
    needBytes = frameBody;
    return SettleFrame(nullptr, 0) ? ParseInHand() : 0;
}

int32_t StreamParser::ParseInHand(bool checkShortTail) {
    bool afterRefusedHead = !checkShortTail;
    for (;;) {
        // At the end of the input the last bytes are hunted through too.
        if (!afterRefusedHead && !inputEnded && remaining > 0 && remaining < kShortTail) return CarryShortTail();
        afterRefusedHead = false;

        ScanForHead();
        if (remaining == 0) {
            if (!inputEnded) return CarryWindow();
            // A head whose four bytes end the input is cut off before its header.
            if (observer != nullptr && uint32_t(cursor - dataStart) >= 4 && IsFrameHead(&syncWord))
                ReportCutOff(OffsetOf(cursor - 4));
            return 0;
        }

        // A head is parsed only when its four bytes lie in the data in hand;
        // a register value left over from a failed tail check may not.
        const bool headInHand = uint32_t(cursor - dataStart) >= 4;
        const HeadOutcome outcome = headInHand ? ParseFrameHead() : HeadOutcome::Refused();
        switch (outcome.kind) {
            case HeadOutcome::Kind::kTaken:
            case HeadOutcome::Kind::kDropped:
            case HeadOutcome::Kind::kDamagedHead:
                if (observer != nullptr) BeginDetail(outcome);
                TakeHead(outcome);
                // The complete reading gives up a frame too large to assemble
                // in every chunking alike, and hunts on behind its header.
                if (readingMode == ReadingMode::kComplete && needBytes >= kLargeFrameLimit) {
                    DropTooLargeInHand();
                    continue;
                }
                // The frame lies whole in hand: settled now, the hunt goes on
                // (unless its tail waits for the next chunk).
                if (needBytes <= remaining) {
                    if (FinishFrameInHand()) continue;
                    return 0;
                }
                // The input ends inside it: nothing more will come.
                if (inputEnded) return OnInputEndsInsideFrame();
                // Too large to assemble: given up, nothing is kept.
                if (needBytes >= kLargeFrameLimit) return OnFrameTooLarge();
                // Its first part is kept; the next chunk completes it.
                return OnFrameStraddles();
            case HeadOutcome::Kind::kPassOver:
                GiveBackRecord();
                if (observer != nullptr) ReportPassOver(outcome.bodyLength);
                // The stretch ends in hand: the hunt goes on behind it.
                if (PassOverInHand(outcome.bodyLength)) continue;
                // It runs on into later chunks: nothing is kept.
                return 0;
            case HeadOutcome::Kind::kRefused:
                GiveBackRecord();
                // The hunt goes on from the byte behind the head's four bytes.
                StepPastHead();
                afterRefusedHead = true;
                continue;
            case HeadOutcome::Kind::kNeedMoreBytes:
                GiveBackRecord();
                // The head and everything behind it are kept for the next chunk.
                return OnHeadNotTaken();
            case HeadOutcome::Kind::kOutOfMemory:
                GiveBackRecord();
                // Everything held is dropped.
                DropEverything();
                return -1;
        }
    }
}

void StreamParser::TakeHead(const HeadOutcome& outcome) {
    cursor += outcome.headerLength;
    remaining -= outcome.headerLength;
    needBytes = outcome.bodyLength;
    frameBody = outcome.bodyLength;
    frameSpan = 4 + outcome.headerLength + outcome.bodyLength;
    // The place behind the frame is read next, by the tail check and the
    // next head.
    PrefetchAhead(needBytes, kMostHeadSpan);
    dropPending = outcome.kind == HeadOutcome::Kind::kDropped       ? Drop::kUnchecked
                  : outcome.kind == HeadOutcome::Kind::kDamagedHead ? Drop::kAfterCheck
                                                                    : Drop::kNone;
}

void StreamParser::GiveBackRecord() {
    // A record taken for a head that made no frame goes back to the pool at
    // once; the pool's order decides which earlier use later records show.
    if (currentFrame != nullptr) {
        frameList.ReleaseFrame(currentFrame);
        currentFrame = nullptr;
    }
}

void StreamParser::StepPastHead() {
    syncWord = syncWord << 8 | *cursor;
    ++cursor;
    --remaining;
}

void StreamParser::ScanForHead() {
    // The question comes before each shift, so a head that CheckFrameTail left
    // in the register is taken without reading a byte.
    const HeadAnchor anchor = headAnchor;
    if (!anchor.present) {
        ScanEveryByte(remaining);
        return;
    }
    // The register values whose anchor byte was read before this scan began
    // are asked about one by one, as the plain hunt asks.
    const uint32_t lag = 3u - anchor.position;
    if (!ScanEveryByte(lag)) return;
    // From here on a value can be a head only when its anchor byte, `lag`
    // bytes before its last one, is the anchor: the values in between are
    // shifted through without a question, which is all the plain hunt would
    // have done with them.
    AnchorSearch search(anchor, cursor - lag + remaining, vectorHunt, wideHunt, widestHunt);
    while (remaining > 0) {
        const uint8_t* from = cursor - lag;
        const uint8_t* hit = search.Next(from);
        if (hit == search.end) {
            ShiftIn(remaining);
            return;
        }
        ShiftIn(uint32_t(hit - from) + 1);
        // The plain hunt does not ask about the value that used up the data.
        if (remaining == 0 || IsFrameHead(&syncWord)) return;
    }
}

bool StreamParser::ScanEveryByte(uint32_t limit) {
    // True when `limit` bytes were shifted in without meeting a head and more
    // are in hand; the register's present value has then been asked about.
    for (uint32_t shifted = 0; remaining > 0 && !IsFrameHead(&syncWord); ++shifted) {
        if (shifted == limit) return true;
        syncWord = syncWord << 8 | *cursor;
        ++cursor;
        --remaining;
    }
    return false;
}

void StreamParser::ShiftIn(uint32_t count) {
    // Four bytes or more leave only the last four in the register.
    if (count >= 4) {
        syncWord = ReadBe32(cursor + count - 4);
    } else {
        for (uint32_t i = 0; i < count; ++i) syncWord = syncWord << 8 | cursor[i];
    }
    cursor += count;
    remaining -= count;
}

bool StreamParser::FinishFrameInHand() {
    cursor += needBytes;
    remaining -= needBytes;
    return SettleFrame(nullptr, 0);
}

bool StreamParser::SettleFrame(uint8_t* completingChunk, uint32_t chunkLength) {
    // A frame dropped at its head is not checked: nothing behind it is read.
    const bool checked = dropPending != Drop::kUnchecked;
    uint8_t* const frameEnd = cursor;
    const uint32_t behindFrame = remaining;
    padSkipped = 0;
    const TailOutcome tail = checked ? CheckFrameTail() : TailOutcome::kNoFrameFollows;
    if (tail == TailOutcome::kUndecided) {
        // What follows the frame decides, and it is not all in hand yet.
        cursor = frameEnd;
        remaining = behindFrame;
        return HoldUndecidedFrame(completingChunk, chunkLength);
    }
    const bool nextFollows = tail == TailOutcome::kNextFrameFollows;
    if (!checked) syncWord = 0;
    if (dropPending != Drop::kNone || !nextFollows) currentFrame->nDataLen = 0;
    if (checked && !nextFollows && detail.dropReason == DropReason::kNone) detail.dropReason = DropReason::kBadTail;
    if (!nextFollows && readingMode == ReadingMode::kComplete) {
        // The hunt goes back to the first byte behind the header, with nothing
        // read behind the frame in the register, whatever the chunking: a
        // frame completed from the carry is first joined by the rest of its
        // chunk, so that its payload is hunted through where it lies whole.
        if (completingChunk != nullptr) JoinRestOfChunk(completingChunk, chunkLength);
        const uint32_t behindHeader = frameBody;
        cursor = (completingChunk != nullptr ? heldStart + frameSpan : frameEnd) - behindHeader;
        remaining = completingChunk != nullptr ? heldBytes - (frameSpan - behindHeader) : behindFrame + behindHeader;
        syncWord = kNoByteRead;
    } else if (!nextFollows) {
        if (completingChunk != nullptr) {
            // The frame's start lies in the carry: the whole chunk is hunted
            // through again from its first byte.
            heldBytes = 0;
            cursor = completingChunk;
            remaining = chunkLength;
        } else {
            // The hunt goes on from behind the header, so a head hidden in a
            // damaged frame's payload is still found.
            cursor -= needBytes;
            remaining += needBytes;
        }
    }
    needBytes = 0;
    dropPending = Drop::kNone;
    QueueFrame();
    if (observer != nullptr) huntFrom = nextFollows ? detail.offset + frameSpan + padSkipped : OffsetOf(cursor);
    return true;
}

void StreamParser::JoinRestOfChunk(uint8_t* completingChunk, uint32_t chunkLength) {
    // The frame lies whole at the start of the held bytes; the chunk that
    // completed it follows it there, and the work buffer is the data in hand.
    const uint32_t used = heldBytes - heldAtCallStart;
    AppendHeld(completingChunk + used, chunkLength - used);
    dataStart = heldStart;
    priorEnd = nullptr;
    priorCount = 0;
}

bool StreamParser::HoldUndecidedFrame(uint8_t* completingChunk, uint32_t chunkLength) {
    if (completingChunk != nullptr) {
        // The frame and everything behind it already lie in the held bytes.
        JoinRestOfChunk(completingChunk, chunkLength);
        cursor = heldStart;
    } else {
        H264_FRAME_INFO& frame = *currentFrame;
        uint8_t* const frameStart = cursor - frameSpan;
        // A frame whose head set its record's addresses is held with them.
        const bool addressed = frame.pFrame == frameStart && frame.pData >= frame.pFrame;
        const uint32_t payloadOffset = addressed ? uint32_t(frame.pData - frame.pFrame) : 0;
        if (!addressed || !HoldForNextCall(nullptr, 0, frameStart, frameSpan + remaining)) {
            OnFrameTooLarge();
            return false;
        }
        frame.pFrame = cursor;
        frame.pData = cursor + payloadOffset;
    }
    // Any later chunk completes the wait; the frame is settled then.
    needBytes = 1;
    tailPending = true;
    return false;
}

void StreamParser::QueueFrame() {
    if (observer != nullptr) {
        DescribeFrame(*currentFrame, detail);
        observer->OnFrame(*currentFrame, detail);
    }
    frameList.PushReady(currentFrame);
    currentFrame = nullptr;
}

int32_t StreamParser::OnHeadNotTaken() {
    // The head's header is not in hand yet: the head and all behind it are
    // offered again with the next chunk, unless they could not be kept.
    needBytes = 0;
    if (inputEnded) {
        // No more will come: the input ends inside this head.
        if (observer != nullptr) ReportCutOff(OffsetOf(cursor - 4));
        return 0;
    }
    if (uint64_t(heldBytes) + unjoinedBytes + remaining + 4 >= kWorkBufferSize) {
        ForgetCarry();
        return 0;
    }
    uint8_t head[4];
    WriteBe32(head, syncWord);
    HoldForNextCall(head, 4, cursor, remaining);
    return 0;
}

bool StreamParser::PassOverInHand(uint32_t count) {
    // Nothing of the bytes passed over is read: the hunt starts afresh behind
    // them, with no byte of them in the register or in a carried window.
    passOverBytes = count;
    const uint32_t inHand = passOverBytes < remaining ? passOverBytes : remaining;
    cursor += inHand;
    remaining -= inHand;
    passOverBytes -= inHand;
    syncWord = kNoByteRead;
    dataStart = cursor;
    priorEnd = nullptr;
    priorCount = 0;
    if (passOverBytes == 0) return true;
    // The rest lies in later chunks, which need nothing of this one.
    ForgetCarry();
    return false;
}

int32_t StreamParser::OnFrameTooLarge() {
    // Given up at once; its later bytes are scanned over when they come.
    currentFrame->nDataLen = 0;
    currentFrame->nFrameLen = 0;
    detail.dropReason = DropReason::kTooLarge;
    QueueFrame();
    if (observer != nullptr) huntFrom = detail.offset + (frameSpan - frameBody);
    ForgetCarry();
    return 0;
}

void StreamParser::DropTooLargeInHand() {
    currentFrame->nDataLen = 0;
    currentFrame->nFrameLen = 0;
    detail.dropReason = DropReason::kTooLarge;
    needBytes = 0;
    dropPending = Drop::kNone;
    QueueFrame();
    // The hunt starts afresh behind the header: no byte of the header may
    // begin a head, neither from the register nor from a window carried over
    // to the next chunk.
    syncWord = kNoByteRead;
    dataStart = cursor;
    priorEnd = nullptr;
    priorCount = 0;
    if (observer != nullptr) huntFrom = OffsetOf(cursor);
}

int32_t StreamParser::OnInputEndsInsideFrame() {
    // Its bytes will not come: no record, only what the observer is told.
    if (observer != nullptr) ReportCutOff(detail.offset);
    GiveBackRecord();
    needBytes = 0;
    dropPending = Drop::kNone;
    return 0;
}

int32_t StreamParser::OnFrameStraddles() {
    // The frame's first part is kept and the next chunk completes it.
    H264_FRAME_INFO& frame = *currentFrame;
    const uint32_t firstPart = frame.nFrameLen - needBytes;
    const bool consistent =
        frame.nFrameLen >= needBytes && firstPart <= uint32_t(cursor - dataStart) && frame.pData >= frame.pFrame;
    if (!consistent) return OnFrameTooLarge();
    const uint32_t payloadOffset = uint32_t(frame.pData - frame.pFrame);
    const uint32_t stillNeeded = needBytes - remaining;
    if (!HoldForNextCall(nullptr, 0, cursor - firstPart, firstPart + remaining)) return OnFrameTooLarge();
    // The frame is completed where its first part is now held; a move of the
    // held bytes takes the record's addresses along.
    frame.pFrame = cursor;
    frame.pData = cursor + payloadOffset;
    needBytes = stillNeeded;
    return 0;
}

int32_t StreamParser::CarryShortTail() {
    // The register's bytes go in front: they lie before `cursor` and may be
    // the start of a head that the tail completes.
    uint8_t head[4];
    uint32_t headLen = 0;
    if (syncWord != kNoByteRead) {
        WriteBe32(head, syncWord);
        headLen = 4;
    }
    needBytes = 0;
    if (!HoldForNextCall(head, headLen, cursor, remaining)) ForgetCarry();
    return 0;
}

int32_t StreamParser::CarryWindow() {
    // The last four bytes read may be the beginning of a head.
    needBytes = 0;
    const uint32_t inData = uint32_t(cursor - dataStart);
    if (inData >= 4) {
        if (!HoldForNextCall(nullptr, 0, cursor - 4, 4)) ForgetCarry();
        return 0;
    }
    // The chunk holds fewer than four bytes before `cursor`: the others are
    // the last bytes of the frame that this chunk completed.
    uint8_t window[4];
    const uint32_t fromPrior = priorCount < 4 - inData ? priorCount : 4 - inData;
    // No such frame after a pass-over: the window then holds only what
    // follows the bytes passed over.
    if (fromPrior > 0) std::memcpy(window, priorEnd - fromPrior, fromPrior);
    std::memcpy(window + fromPrior, dataStart, inData);
    CountCopy(fromPrior + inData);
    if (!HoldForNextCall(window, fromPrior + inData, cursor, 0)) ForgetCarry();
    return 0;
}

bool StreamParser::HoldForNextCall(const uint8_t* prefix, uint32_t prefixLen, const uint8_t* source, uint32_t count) {
    const uint32_t total = prefixLen + count;
    // Bytes that already stand in the work buffer in their order are held
    // where they lie, without a copy.
    if (heldPlacement == HeldPlacement::kCopyOnce && HoldInPlace(prefix, prefixLen, source, count)) return true;
    if (uint64_t(heldBytes) + total <= kWorkBufferSize) {
        // Before the bytes in use when they fit there, which is where the next
        // call wants them; behind them otherwise.
        const uint32_t inUseAt = uint32_t(heldStart - workBuffer);
        const bool before = heldPlacement == HeldPlacement::kCopyOnce && total <= inUseAt;
        uint8_t* destination = before ? workBuffer : heldStart + heldBytes;
        if (uint64_t(destination - workBuffer) + total <= kWorkBufferSize) {
            if (prefixLen > 0) std::memmove(destination, prefix, prefixLen);
            if (count > 0) std::memmove(destination + prefixLen, source, count);
            CountCopy(total);
            cursor = destination;
            heldBytes = total;
            return true;
        }
    }
    // No room behind the bytes in use: keep them where they lie when they
    // already stand in the work buffer; the next call moves them if it must.
    return HoldInPlace(prefix, prefixLen, source, count);
}

bool StreamParser::HoldInPlace(const uint8_t* prefix, uint32_t prefixLen, const uint8_t* source, uint32_t count) {
    if (!InWorkBuffer(source) || uint32_t(source - workBuffer) < prefixLen ||
        (prefixLen > 0 && std::memcmp(source - prefixLen, prefix, prefixLen) != 0))
        return false;
    cursor = const_cast<uint8_t*>(source) - prefixLen;
    heldBytes = prefixLen + count;
    return true;
}

void StreamParser::MakeRoomBehindHeld(uint32_t len) {
    // The held bytes move to the start of the work buffer only when the chunk,
    // and the few bytes a carry adds in front of a tail, might not fit behind
    // them where they lie; so a straddling frame is copied once, not again at
    // every call. Bounded this way, every copy of the call that fitted behind
    // bytes held at the start fits behind them here as well.
    const uint32_t heldAt = uint32_t(cursor - workBuffer);
    const bool fits = uint64_t(heldAt) + heldBytes + len + kMostCarryGrowth <= kWorkBufferSize;
    if (heldAt == 0 || (heldPlacement == HeldPlacement::kCopyOnce && fits)) return;
    std::memmove(workBuffer, cursor, heldBytes);
    CountCopy(heldBytes);
    // The pending frame's record points into the bytes that moved.
    if (needBytes != 0 && currentFrame != nullptr) {
        currentFrame->pFrame -= heldAt;
        currentFrame->pData -= heldAt;
    }
    cursor = workBuffer;
}

void StreamParser::AppendHeld(const uint8_t* source, uint32_t count) {
    std::memcpy(heldStart + heldBytes, source, count);
    CountCopy(count);
    heldBytes += count;
}

void StreamParser::ForgetCarry() {
    // Nothing is kept for the next call: no bytes, no pending frame.
    needBytes = 0;
    heldBytes = 0;
    dropPending = Drop::kNone;
    tailPending = false;
    cursor = workBuffer;
    GiveBackRecord();
}

void StreamParser::DropEverything() { Reset(1); }

H264_FRAME_INFO* StreamParser::GetNextFrame() {
    H264_FRAME_INFO* record = frameList.PopReady();
    // Back in the pool at once; it stays unchanged until a later chunk takes it.
    if (record != nullptr) frameList.ReleaseFrame(record);
    return record;
}

H264_FRAME_INFO* StreamParser::GetNextKeyFrame() {
    for (;;) {
        H264_FRAME_INFO* record = frameList.PopReady();
        if (record == nullptr) return nullptr;
        frameList.ReleaseFrame(record);
        // Only a video record is a key frame: audio and data records carry a
        // frame type of an earlier use.
        if (record->nMediaType == FRAME_MEDIA_VIDEO && record->nFrameType == 0) return record;
    }
}

int32_t StreamParser::Reset(int32_t mode) {
    if (mode == 2) return 0;
    remaining = 0;
    passOverBytes = 0;
    // The next chunk begins a stretch of its own.
    huntStarted = false;
    // The queued records go back to the pool before the pending frame's.
    frameList.RecycleReady();
    ForgetCarry();
    return 0;
}

void StreamParser::SetCodeVariant(int32_t variant) { codeVariant = variant; }

void StreamParser::EndOfInput() {
    frameList.RecycleReady();
    parsingMoment.Forget();
    inputEnded = true;
    // The held bytes are the data in hand: the last bytes of the input.
    heldOffset = chunkEnd - heldBytes;
    heldAtCallStart = heldBytes;
    chunkData = nullptr;
    chunkLength = 0;
    heldStart = cursor;
    dataStart = cursor;
    priorEnd = nullptr;
    priorCount = 0;
    syncWord = kNoByteRead;
    passOverBytes = 0;
    bool cutOff = false;
    if (needBytes != 0 && currentFrame != nullptr && tailPending) {
        SettleHeldFrame();
    } else if (needBytes != 0) {
        // The input ends inside the pending frame.
        if (observer != nullptr && currentFrame != nullptr) ReportCutOff(detail.offset);
        cutOff = true;
    } else if (heldBytes > 0) {
        remaining = heldBytes;
        ParseInHand();
    }
    if (observer != nullptr && !cutOff) ReportSkippedUpTo(chunkEnd);
    ForgetCarry();
    inputEnded = false;
}

uint64_t StreamParser::OffsetOf(const uint8_t* p) const {
    std::less<const uint8_t*> before;
    if (chunkData != nullptr && !before(p, chunkData) && before(p, chunkData + chunkLength))
        return chunkOffset + uint64_t(p - chunkData);
    // In the work buffer: the bytes held at the start of the call, then those
    // of the chunk that were joined behind them.
    const uint32_t at = uint32_t(p - heldStart);
    return at < heldAtCallStart ? heldOffset + at : chunkOffset + (at - heldAtCallStart);
}

void StreamParser::BeginDetail(const HeadOutcome& outcome) {
    const uint64_t headAt = OffsetOf(cursor - 4);
    ReportSkippedUpTo(headAt);
    detail = FrameDetail{};
    detail.offset = headAt;
    detail.headerLength = 4 + outcome.headerLength;
    detail.dropReason = outcome.reason;
    detail.referenceMissing = outcome.referenceMissing;
}

void StreamParser::ReportSkippedUpTo(uint64_t offset) {
    if (offset <= huntFrom) return;
    observer->OnBytesSkipped(huntFrom, offset - huntFrom);
    huntFrom = offset;
}

void StreamParser::ReportPassOver(uint32_t count) {
    const uint64_t headAt = OffsetOf(cursor - 4);
    ReportSkippedUpTo(headAt);
    observer->OnChunkPassedOver(headAt, uint64_t(count) + 4, syncWord);
    huntFrom = headAt + count + 4;
}

void StreamParser::ReportCutOff(uint64_t offset) {
    ReportSkippedUpTo(offset);
    observer->OnInputEndsInsideFrame(offset, chunkEnd - offset);
    huntFrom = chunkEnd;
}

}  // namespace NAVO_STREAM
