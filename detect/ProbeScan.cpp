#include "ProbeScan.h"

#include <cstring>

#include "../core/VectorPaths.h"
#if KELVARA_SSE2_PATHS
#include <emmintrin.h>
#endif
#if KELVARA_AVX2_PATHS
#include <immintrin.h>
#endif

#include "../core/ByteReader.h"
#include "../formats/AvFrameHeader.h"
#include "../formats/AviChunkIds.h"
#include "../formats/FormatTable.h"

namespace NAVO_STREAM {

namespace {

bool InRange(uint32_t value, uint32_t low, uint32_t high) { return value >= low && value <= high; }

// The picture header of a foreign codec's key frame: a rate and one of the
// common picture sizes.
bool IsForeignPictureHeader(const uint8_t* after, uint32_t, int32_t) {
    if (!InRange(after[1] >> 3, 1, 100)) return false;
    const uint32_t v = ReadLe16(after + 2);
    const uint32_t width = (v >> 3 & 63) * 16;
    const uint32_t height = (v >> 9) * 16;
    const bool knownWidth = width == 176 || width == 352 || width == 704 || width == 720;
    const bool knownHeight = height == 144 || height == 240 || height == 288 || height == 480 || height == 576;
    return knownWidth && knownHeight;
}

bool CompletesGuid(const uint8_t* after, const uint8_t (&rest)[12]) {
    for (uint32_t i = 0; i < 12; ++i)
        if (after[i] != rest[i]) return false;
    return true;
}

// The GUIDs as a file stores them; the window holds their first four bytes.
bool CompletesAsfHeaderGuid(const uint8_t* after, uint32_t, int32_t) {
    static const uint8_t kRest[12] = {0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    return CompletesGuid(after, kRest);
}

// The video and audio media GUIDs share their last twelve bytes.
bool CompletesAsfMediaGuid(const uint8_t* after, uint32_t, int32_t) {
    static const uint8_t kRest[12] = {0x4D, 0x5B, 0xCF, 0x11, 0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
    return CompletesGuid(after, kRest);
}

// The rows of the codes that only tell other formats apart from ours; the
// formats' own rows are in the format table. The codes are distinct, so the
// row of the window's code decides.
const ProbeRow kOtherRows[] = {
    {0x000001F2, ProbeGate::kAlways, 12, IsForeignPictureHeader, kForeignEvidence, ProbeThen::kStopBeyondLimit},
    {0x44485054, ProbeGate::kAlways, 0, nullptr, kNoEvidence, ProbeThen::kGoOn},  // "DHPT", passed over
    // MPEG-4 video object plane
    {0x000001B6, ProbeGate::kAlways, 0, nullptr, kForeignEvidence, ProbeThen::kStopBeyondLimit},
    // MPEG program stream pack header
    {0x000001BA, ProbeGate::kAlways, 0, nullptr, kForeignEvidence, ProbeThen::kStopBeyondLimit},
    {0x3026B275, ProbeGate::kAlways, 131, CompletesAsfHeaderGuid, kAsfHeaderEvidence, ProbeThen::kGoOn},
    {0xC0EF19BC, ProbeGate::kAfterAsfHeader, 81, CompletesAsfMediaGuid, kNoEvidence, ProbeThen::kEndScan},  // video
    {0x409E69F8, ProbeGate::kAfterAsfHeader, 81, CompletesAsfMediaGuid, kNoEvidence, ProbeThen::kEndScan},  // audio
};

const ProbeRow* RowOf(uint32_t window) {
    for (const ProbeRow& row : kOtherRows)
        if (row.code == window) return &row;
    return FormatProbeRowOf(window);
}

bool GateOpen(ProbeGate gate, int32_t variant, const ProbeEvidence& evidence) {
    switch (gate) {
        case ProbeGate::kAlways: return true;
        case ProbeGate::kVariantZero: return variant == 0;
        case ProbeGate::kAfterAsfHeader: return evidence.asfHeader;
    }
    return false;
}

// The flag that a row's evidence sets; null for none.
bool ProbeEvidence::*FlagOf(int32_t evidenceOf) {
    switch (evidenceOf) {
        case STREAM_TYPE_JFAV: return &ProbeEvidence::jfav;
        case STREAM_TYPE_DHAV: return &ProbeEvidence::dhav;
        case STREAM_TYPE_STARTCODE: return &ProbeEvidence::startCode;
        case STREAM_TYPE_STARTCODE_TENTATIVE: return &ProbeEvidence::audioCode;
        case STREAM_TYPE_AVI: return &ProbeEvidence::avi;
        case kForeignEvidence: return &ProbeEvidence::foreign;
        case kAsfHeaderEvidence: return &ProbeEvidence::asfHeader;
        default: return nullptr;
    }
}

// What the scan does with the window after `read` bytes; false when the scan
// ends there.
bool OnWindow(const uint8_t* data, uint32_t length, uint32_t read, uint32_t window, int32_t variant,
              ProbeEvidence& evidence) {
    const ProbeRow* row = RowOf(window);
    if (row == nullptr || !GateOpen(row->gate, variant, evidence)) return true;
    // A code too close to the end of the chunk for its test is passed over.
    if (length - read < row->bytesAfter) return true;
    if (row->test != nullptr && !row->test(data + read, window, variant)) return true;
    bool ProbeEvidence::*flag = FlagOf(row->evidenceOf);
    if (flag != nullptr) evidence.*flag = true;
    if (row->evidenceOf == STREAM_TYPE_AVI) evidence.aviHeaderFrom = read;
    if (row->then == ProbeThen::kEndScan) return false;
    if (row->then == ProbeThen::kStopBeyondLimit && read > kProbeStopAfter) return false;
    return true;
}

// The window after `read` bytes, as the byte-by-byte shift leaves it.
uint32_t WindowAfter(const uint8_t* data, uint32_t read) {
    if (read >= 4) return ReadBe32(data + read - 4);
    uint32_t window = 0xFFFFFFFF;
    for (uint32_t i = 0; i < read; ++i) window = window << 8 | data[i];
    return window;
}

// A byte that every code of some rows has at one place: the window can hold
// one of those codes only where the byte stands `lag` bytes before the
// window's last one. Together the anchors cover every row that does
// anything ("DHPT" is passed over and needs none).
// Every code with an anchor also has a fixed byte right before it (`before`),
// so the sixteen-at-a-time search looks for the two together.
struct Anchor {
    uint8_t value;
    uint32_t lag;
    uint8_t before;
};
const Anchor kAnchors[] = {
    {0x01, 1, 0x00},  // 00 00 01 and a code byte
    {0x56, 0, 0x41},  // "DHAV", "JFAV"
    {0x46, 0, 0x46},  // "RIFF"
    {0x75, 0, 0xB2},  // the ASF header GUID's first four bytes, 30 26 B2 75
    {0xBC, 0, 0x19},  // the video media GUID's, C0 EF 19 BC
    {0xF8, 0, 0x69},  // the audio media GUID's, 40 9E 69 F8
};
constexpr uint32_t kAnchorCount = sizeof kAnchors / sizeof kAnchors[0];

// A quick test that passes every code of the rows that do anything, so the
// search of the rows is made for few windows: the 00 00 01 codes, the DHAV
// and JFAV magics, "RIFF" and the first four bytes of the three GUIDs.
bool MayHoldCode(uint32_t window) {
    return (window >> 8) == 0x000001 || window == kDhavMagic || window == kJfavMagic || window == kRiffId ||
           window == 0x3026B275 || window == 0xC0EF19BC || window == 0x409E69F8;
}

// The read count at which the next occurrence of the anchor at or after
// `from` ends a window, or past the chunk when there is none.
uint32_t NextCandidate(const uint8_t* data, uint32_t length, uint32_t from, const Anchor& anchor) {
    const uint64_t beyond = uint64_t(length) + 1;
    if (from >= length) return uint32_t(beyond > 0xFFFFFFFFu ? 0xFFFFFFFFu : beyond);
    const void* hit = std::memchr(data + from, anchor.value, length - from);
    if (hit == nullptr) return uint32_t(beyond > 0xFFFFFFFFu ? 0xFFFFFFFFu : beyond);
    const uint64_t read = uint64_t(static_cast<const uint8_t*>(hit) - data) + 1 + anchor.lag;
    return uint32_t(read > 0xFFFFFFFFu ? 0xFFFFFFFFu : read);
}

}  // namespace

ProbeEvidence ScanForEvidenceEveryByte(const uint8_t* data, uint32_t length, int32_t variant) {
    ProbeEvidence evidence;
    uint32_t window = 0xFFFFFFFF;
    // `read` counts the bytes read so far, the code's last byte included.
    for (uint32_t read = 1; read <= length; ++read) {
        window = window << 8 | data[read - 1];
        if (!OnWindow(data, length, read, window, variant, evidence)) break;
    }
    return evidence;
}

#if KELVARA_SSE2_PATHS

namespace {

#if KELVARA_AVX2_PATHS
// Thirty-two places at a time from `at`, while thirty-two are left, as the
// sixteen-at-a-time search below compares them; false when a visit ends the
// scan. `at` is left where the rest of the search goes on.
template <typename Visit>
KELVARA_AVX2_FUNCTION bool VisitWideBlocks(const uint8_t* data, uint32_t length, uint32_t& at, Visit& visit) {
    __m256i anchors[kAnchorCount], befores[kAnchorCount];
    for (uint32_t k = 0; k < kAnchorCount; ++k) {
        anchors[k] = _mm256_set1_epi8(char(kAnchors[k].value));
        befores[k] = _mm256_set1_epi8(char(kAnchors[k].before));
    }
    for (; length - at >= 32; at += 32) {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
        const __m256i behind = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at - 1));
        __m256i hits = _mm256_and_si256(_mm256_cmpeq_epi8(block, anchors[0]), _mm256_cmpeq_epi8(behind, befores[0]));
        for (uint32_t k = 1; k < kAnchorCount; ++k)
            hits = _mm256_or_si256(
                hits, _mm256_and_si256(_mm256_cmpeq_epi8(block, anchors[k]), _mm256_cmpeq_epi8(behind, befores[k])));
        for (uint32_t mask = uint32_t(_mm256_movemask_epi8(hits)); mask != 0; mask &= mask - 1)
            if (!visit(at + uint32_t(__builtin_ctz(mask)))) return false;
    }
    return true;
}
#endif

KELVARA_SSE2_FUNCTION ProbeEvidence ScanBlocksForEvidence(const uint8_t* data, uint32_t length, int32_t variant,
                                                          bool wide) {
    // Only the windows that can hold a code are looked at, in the order of
    // the byte-by-byte scan: sixteen bytes at a time are compared with the
    // anchors, and each anchor found names the one window it can complete.
    // Every other window matches no row, and the byte-by-byte scan does
    // nothing with it.
    ProbeEvidence evidence;
    __m128i anchors[kAnchorCount], befores[kAnchorCount];
    for (uint32_t k = 0; k < kAnchorCount; ++k) {
        anchors[k] = _mm_set1_epi8(char(kAnchors[k].value));
        befores[k] = _mm_set1_epi8(char(kAnchors[k].before));
    }
    uint32_t lastRead = 0;
    auto visit = [&](uint32_t at) {
        // The byte at `at` is an anchor; true when the scan goes on.
        const uint32_t read = at + 1 + (data[at] == 0x01 ? 1 : 0);
        if (read > length || read == lastRead) return true;
        lastRead = read;
        const uint32_t window = WindowAfter(data, read);
        return !MayHoldCode(window) || OnWindow(data, length, read, window, variant, evidence);
    };
    // The first byte has none before it in the chunk: it is asked about alone.
    uint32_t at = 0;
    if (length > 0) {
        bool anchor = false;
        for (const Anchor& a : kAnchors) anchor = anchor || data[0] == a.value;
        if (anchor && !visit(0)) return evidence;
        at = 1;
    }
    // A window that can hold a code has the anchor's byte before the anchor
    // too: only such places are visited, which skips all but a few.
#if KELVARA_AVX2_PATHS
    if (wide && !VisitWideBlocks(data, length, at, visit)) return evidence;
#else
    (void)wide;
#endif
    for (; length - at >= 16; at += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const __m128i behind = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at - 1));
        __m128i hits = _mm_and_si128(_mm_cmpeq_epi8(block, anchors[0]), _mm_cmpeq_epi8(behind, befores[0]));
        for (uint32_t k = 1; k < kAnchorCount; ++k)
            hits = _mm_or_si128(hits, _mm_and_si128(_mm_cmpeq_epi8(block, anchors[k]), _mm_cmpeq_epi8(behind, befores[k])));
        for (uint32_t mask = uint32_t(_mm_movemask_epi8(hits)); mask != 0; mask &= mask - 1)
            if (!visit(at + uint32_t(__builtin_ctz(mask)))) return evidence;
    }
    for (; at < length; ++at) {
        bool anchor = false;
        for (const Anchor& a : kAnchors) anchor = anchor || data[at] == a.value;
        if (anchor && !visit(at)) return evidence;
    }
    return evidence;
}

}  // namespace

#endif

ProbeEvidence ScanForEvidence(const uint8_t* data, uint32_t length, int32_t variant, bool vectors, bool wide) {
#if KELVARA_SSE2_PATHS
    if (vectors) return ScanBlocksForEvidence(data, length, variant, wide);
#else
    (void)vectors;
    (void)wide;
#endif
    // Only the windows that can hold a code are looked at, in the order of
    // the byte-by-byte scan: memchr finds the next anchor of each kind, and
    // the earliest of them is taken next. Every other window matches no row,
    // and the byte-by-byte scan does nothing with it.
    ProbeEvidence evidence;
    uint32_t next[kAnchorCount];
    for (uint32_t k = 0; k < kAnchorCount; ++k) next[k] = NextCandidate(data, length, 0, kAnchors[k]);
    uint32_t lastRead = 0;
    for (;;) {
        uint32_t k = 0;
        for (uint32_t j = 1; j < kAnchorCount; ++j)
            if (next[j] < next[k]) k = j;
        const uint32_t read = next[k];
        if (read > length) break;
        // The anchor's byte lies `lag` bytes before the window's last one.
        next[k] = NextCandidate(data, length, read - kAnchors[k].lag, kAnchors[k]);
        // Two anchors may name the same window; it is looked at once.
        if (read == lastRead) continue;
        lastRead = read;
        const uint32_t window = WindowAfter(data, read);
        if (MayHoldCode(window) && !OnWindow(data, length, read, window, variant, evidence)) break;
    }
    return evidence;
}

}  // namespace NAVO_STREAM
