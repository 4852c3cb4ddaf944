#include "ProbeScan.h"

#include "../core/ByteReader.h"

namespace NAVO_STREAM {

namespace {

// What happens once a row's evidence is noted.
enum class Then {
    StopRule,  // the scan ends if the code lies beyond the first kProbeStopAfter bytes
    GoOn,      // the scan goes on whatever was read
    EndScan,   // the scan ends at once
};

// When a row's code counts at all.
enum class Gate { Always, VariantZero, AfterAsfHeader };

struct ScanContext {
    int32_t variant;
};

// `after` is the first byte behind the code; the row guarantees that its
// `bytesAfter` bytes are in hand.
using RowTest = bool (*)(const uint8_t* after, uint32_t code, const ScanContext& context);

struct ScanRow {
    uint32_t code;
    Gate gate;
    uint32_t bytesAfter;
    RowTest test;                      // null: the code alone is enough
    bool ProbeEvidence::*evidence;     // null: no evidence
    Then then;
};

bool InRange(uint32_t value, uint32_t low, uint32_t high) { return value >= low && value <= high; }

bool RateByteInRange(const uint8_t* after, uint32_t, const ScanContext&) { return InRange(after[1], 1, 100); }

// The picture header of a foreign codec's key frame: a rate and one of the
// common picture sizes.
bool IsForeignPictureHeader(const uint8_t* after, uint32_t, const ScanContext&) {
    if (!InRange(after[1] >> 3, 1, 100)) return false;
    const uint32_t v = ReadLe16(after + 2);
    const uint32_t width = (v >> 3 & 63) * 16;
    const uint32_t height = (v >> 9) * 16;
    const bool knownWidth = width == 176 || width == 352 || width == 704 || width == 720;
    const bool knownHeight = height == 144 || height == 240 || height == 288 || height == 480 || height == 576;
    return knownWidth && knownHeight;
}

// Which of the video-head tests apply to a code depends on the variant: the
// key head of the variant is checked for its rate and width, 0x000001FC for
// its height in either variant, and 0x000001FB for all three.
bool WidthAndRateApply(uint32_t code, int32_t variant) {
    return code == 0x000001FB || (code == 0x000001FC && variant == 0) || (code == 0x000001FD && variant == 1);
}

bool HeightApplies(uint32_t code) { return code == 0x000001FB || code == 0x000001FC; }

// Byte 1 is the frame rate, bytes 2 and 3 the width and height in units of 8.
bool PassesVideoHeadTests(const uint8_t* after, uint32_t code, const ScanContext& context) {
    if (WidthAndRateApply(code, context.variant) && (after[2] < 20 || !InRange(after[1], 1, 100))) return false;
    if (HeightApplies(code) && after[3] < 15) return false;
    return true;
}

bool IsAviForm(const uint8_t* after, uint32_t, const ScanContext&) { return ReadBe32(after + 4) == 0x41564920; }

// The 24th byte of a DHAV or JFAV header is the 8-bit sum of the 23 before
// it, the four magic bytes included.
bool HeaderChecksumHolds(const uint8_t* after, uint32_t magic, const ScanContext&) {
    uint32_t sum = (magic >> 24) + (magic >> 16 & 0xFF) + (magic >> 8 & 0xFF) + (magic & 0xFF);
    for (uint32_t i = 0; i < 19; ++i) sum += after[i];
    return uint8_t(sum) == after[19];
}

bool CompletesGuid(const uint8_t* after, const uint8_t (&rest)[12]) {
    for (uint32_t i = 0; i < 12; ++i)
        if (after[i] != rest[i]) return false;
    return true;
}

// The GUIDs as a file stores them; the window holds their first four bytes.
bool CompletesAsfHeaderGuid(const uint8_t* after, uint32_t, const ScanContext&) {
    static const uint8_t kRest[12] = {0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    return CompletesGuid(after, kRest);
}

// The video and audio media GUIDs share their last twelve bytes.
bool CompletesAsfMediaGuid(const uint8_t* after, uint32_t, const ScanContext&) {
    static const uint8_t kRest[12] = {0x4D, 0x5B, 0xCF, 0x11, 0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
    return CompletesGuid(after, kRest);
}

// In order; the codes are distinct, so the row of the window's code decides.
const ScanRow kScanRows[] = {
    {0x000001F2, Gate::Always, 12, IsForeignPictureHeader, &ProbeEvidence::foreign, Then::StopRule},
    {0x44485054, Gate::Always, 0, nullptr, nullptr, Then::GoOn},  // "DHPT", passed over
    {0x000001AD, Gate::Always, 16, RateByteInRange, &ProbeEvidence::startCode, Then::StopRule},
    {0x000001AC, Gate::Always, 12, RateByteInRange, &ProbeEvidence::startCode, Then::StopRule},
    {0x000001FD, Gate::Always, 12, PassesVideoHeadTests, &ProbeEvidence::startCode, Then::StopRule},
    {0x000001FC, Gate::Always, 12, PassesVideoHeadTests, &ProbeEvidence::startCode, Then::StopRule},
    {0x000001FB, Gate::Always, 12, PassesVideoHeadTests, &ProbeEvidence::startCode, Then::StopRule},
    {0x000001FA, Gate::Always, 12, PassesVideoHeadTests, &ProbeEvidence::startCode, Then::StopRule},
    {0x000001FE, Gate::Always, 12, PassesVideoHeadTests, &ProbeEvidence::startCode, Then::StopRule},
    {0x000001F9, Gate::Always, 12, PassesVideoHeadTests, &ProbeEvidence::startCode, Then::StopRule},
    // MPEG-4 video object plane
    {0x000001B6, Gate::Always, 0, nullptr, &ProbeEvidence::foreign, Then::StopRule},
    {0x000001F0, Gate::VariantZero, 0, nullptr, &ProbeEvidence::audioCode, Then::StopRule},
    {0x52494646, Gate::Always, 9, IsAviForm, &ProbeEvidence::avi, Then::EndScan},  // "RIFF"
    // MPEG program stream pack header
    {0x000001BA, Gate::Always, 0, nullptr, &ProbeEvidence::foreign, Then::StopRule},
    {0x4A464156, Gate::Always, 20, HeaderChecksumHolds, &ProbeEvidence::jfav, Then::StopRule},  // "JFAV"
    {0x44484156, Gate::Always, 20, HeaderChecksumHolds, &ProbeEvidence::dhav, Then::StopRule},  // "DHAV"
    {0x3026B275, Gate::Always, 131, CompletesAsfHeaderGuid, &ProbeEvidence::asfHeader, Then::GoOn},
    {0xC0EF19BC, Gate::AfterAsfHeader, 81, CompletesAsfMediaGuid, nullptr, Then::EndScan},  // video media
    {0x409E69F8, Gate::AfterAsfHeader, 81, CompletesAsfMediaGuid, nullptr, Then::EndScan},  // audio media
};

const ScanRow* RowOf(uint32_t window) {
    for (const ScanRow& row : kScanRows)
        if (row.code == window) return &row;
    return nullptr;
}

bool GateOpen(Gate gate, const ScanContext& context, const ProbeEvidence& evidence) {
    switch (gate) {
    case Gate::Always: return true;
    case Gate::VariantZero: return context.variant == 0;
    case Gate::AfterAsfHeader: return evidence.asfHeader;
    }
    return false;
}

}  // namespace

ProbeEvidence ScanForEvidence(const uint8_t* data, uint32_t length, int32_t variant) {
    const ScanContext context{variant};
    ProbeEvidence evidence;
    uint32_t window = 0xFFFFFFFF;
    // `read` counts the bytes read so far, the code's last byte included.
    for (uint32_t read = 1; read <= length; ++read) {
        window = window << 8 | data[read - 1];
        const ScanRow* row = RowOf(window);
        if (row == nullptr || !GateOpen(row->gate, context, evidence)) continue;
        // A code too close to the end of the chunk for its test is passed over.
        if (length - read < row->bytesAfter) continue;
        if (row->test != nullptr && !row->test(data + read, window, context)) continue;
        if (row->evidence != nullptr) evidence.*(row->evidence) = true;
        if (row->evidence == &ProbeEvidence::avi) evidence.aviHeaderFrom = read;
        if (row->then == Then::EndScan) break;
        if (row->then == Then::StopRule && read > kProbeStopAfter) break;
    }
    return evidence;
}

}  // namespace NAVO_STREAM
