#include "FormatTable.h"

#include "../core/ByteReader.h"
#include "AVIStream.h"
#include "AvFrameHeader.h"
#include "AviChunkIds.h"
#include "DhStdStream.h"
#include "NewStream.h"
#include "StartCodes.h"
#include "StdStream.h"
#include "StreamTypeNames.h"

namespace NAVO_STREAM {

namespace {

template <typename Parser, typename... Extra>
std::unique_ptr<StreamParser> Build(uint8_t* workBuffer, const Extra&... extra) noexcept {
    try {
        return std::unique_ptr<StreamParser>(new Parser(workBuffer, extra...));
    } catch (...) {
        return nullptr;
    }
}

template <typename Parser>
std::unique_ptr<StreamParser> Make(uint8_t* workBuffer, const AviDescription&, const ReadingSetup& setup) noexcept {
    return Build<Parser>(workBuffer, setup);
}

std::unique_ptr<StreamParser> MakeAvi(uint8_t* workBuffer, const AviDescription& description,
                                      const ReadingSetup& setup) noexcept {
    return Build<AVIStream>(workBuffer, description, setup);
}

// The video codes of the two tables: variant 0's key, P and B heads and
// variant 1's B head (variant 1's key and P are variant 0's P and key).
constexpr uint32_t kVariantZeroKey = StartCodeOf(kCodeTables[0].key);
constexpr uint32_t kVariantZeroP = StartCodeOf(kCodeTables[0].p);
constexpr uint32_t kVariantZeroB = StartCodeOf(kCodeTables[0].b);
constexpr uint32_t kVariantOneB = StartCodeOf(kCodeTables[1].b);

bool InRange(uint32_t value, uint32_t low, uint32_t high) { return value >= low && value <= high; }

bool RateByteInRange(const uint8_t* after, uint32_t, int32_t) { return InRange(after[1], 1, 100); }

// Which of the video-head tests apply to a code depends on the variant: the
// code that the variant reads as P is checked for its rate and width, variant
// 0's P code for its height in either variant, and the other picture code for
// all three.
bool WidthAndRateApply(uint32_t code, int32_t variant) {
    const bool tableVariant = variant == 0 || variant == 1;
    return code == kStartCodeOtherPicture || (tableVariant && code == StartCodeOf(kCodeTables[variant].p));
}

bool HeightApplies(uint32_t code) { return code == kStartCodeOtherPicture || code == kVariantZeroP; }

// Byte 1 is the frame rate, bytes 2 and 3 the width and height in units of 8.
bool PassesVideoHeadTests(const uint8_t* after, uint32_t code, int32_t variant) {
    if (WidthAndRateApply(code, variant) && (after[2] < 20 || !InRange(after[1], 1, 100))) return false;
    if (HeightApplies(code) && after[3] < 15) return false;
    return true;
}

const ProbeRow kStartCodeRows[] = {
    {kStartCodeExtKey, ProbeGate::kAlways, 16, RateByteInRange, STREAM_TYPE_STARTCODE, ProbeThen::kStopBeyondLimit},
    {kStartCodeExtP, ProbeGate::kAlways, 12, RateByteInRange, STREAM_TYPE_STARTCODE, ProbeThen::kStopBeyondLimit},
    {kVariantZeroKey, ProbeGate::kAlways, 12, PassesVideoHeadTests, STREAM_TYPE_STARTCODE, ProbeThen::kStopBeyondLimit},
    {kVariantZeroP, ProbeGate::kAlways, 12, PassesVideoHeadTests, STREAM_TYPE_STARTCODE, ProbeThen::kStopBeyondLimit},
    {kStartCodeOtherPicture, ProbeGate::kAlways, 12, PassesVideoHeadTests, STREAM_TYPE_STARTCODE,
     ProbeThen::kStopBeyondLimit},
    {kVariantZeroB, ProbeGate::kAlways, 12, PassesVideoHeadTests, STREAM_TYPE_STARTCODE, ProbeThen::kStopBeyondLimit},
    {kVariantOneB, ProbeGate::kAlways, 12, PassesVideoHeadTests, STREAM_TYPE_STARTCODE, ProbeThen::kStopBeyondLimit},
    {kStartCodeData, ProbeGate::kAlways, 12, PassesVideoHeadTests, STREAM_TYPE_STARTCODE, ProbeThen::kStopBeyondLimit},
    // Variant 0's audio head alone: tentative, as other formats may carry it.
    {StartCodeOf(kCodeTables[0].audio), ProbeGate::kVariantZero, 0, nullptr, STREAM_TYPE_STARTCODE_TENTATIVE,
     ProbeThen::kStopBeyondLimit},
};

// The magic's four bytes lie just before `after`, in the chunk.
bool HeaderChecksumHolds(const uint8_t* after, uint32_t, int32_t) { return AvHeaderChecksumHolds(after - 4); }

const ProbeRow kDhavRows[] = {
    {kDhavMagic, ProbeGate::kAlways, kAvHeaderLength - 4, HeaderChecksumHolds, STREAM_TYPE_DHAV,
     ProbeThen::kStopBeyondLimit},
};
const ProbeRow kJfavRows[] = {
    {kJfavMagic, ProbeGate::kAlways, kAvHeaderLength - 4, HeaderChecksumHolds, STREAM_TYPE_JFAV,
     ProbeThen::kStopBeyondLimit},
};

// "RIFF", the size, then the form "AVI ".
bool IsAviForm(const uint8_t* after, uint32_t, int32_t) { return ReadBe32(after + 4) == kAviFormId; }

const ProbeRow kAviRows[] = {
    {kRiffId, ProbeGate::kAlways, 9, IsAviForm, STREAM_TYPE_AVI, ProbeThen::kEndScan},
};

template <typename Entry, size_t N>
constexpr uint32_t CountOf(const Entry (&)[N]) {
    return uint32_t(N);
}

const FormatDescriptor kFormats[] = {
    {StreamTypeName(STREAM_TYPE_STARTCODE), STREAM_TYPE_STARTCODE, STREAM_TYPE_STARTCODE_TENTATIVE, true,
     Make<NewStream>, kStartCodeFrameKinds, CountOf(kStartCodeFrameKinds), kStartCodeRows, CountOf(kStartCodeRows)},
    {StreamTypeName(STREAM_TYPE_DHAV), STREAM_TYPE_DHAV, STREAM_TYPE_AUTO, true, Make<DhStdStream>, kAvFrameKinds,
     CountOf(kAvFrameKinds), kDhavRows, CountOf(kDhavRows)},
    {StreamTypeName(STREAM_TYPE_JFAV), STREAM_TYPE_JFAV, STREAM_TYPE_AUTO, true, Make<StdStream>, kAvFrameKinds,
     CountOf(kAvFrameKinds), kJfavRows, CountOf(kJfavRows)},
    {StreamTypeName(STREAM_TYPE_AVI), STREAM_TYPE_AVI, STREAM_TYPE_AUTO, false, MakeAvi, kAviFrameKinds,
     CountOf(kAviFrameKinds), kAviRows, CountOf(kAviRows)},
};

}  // namespace

const FrameKindFields* FormatDescriptor::KindNamed(const char* kind) const {
    return FindKind(frameKinds, frameKindCount, kind);
}

const ProbeRow* FormatProbeRowOf(uint32_t code) {
    for (const FormatDescriptor& format : kFormats)
        for (uint32_t i = 0; i < format.probeRowCount; ++i)
            if (format.probeRows[i].code == code) return &format.probeRows[i];
    return nullptr;
}

const FormatDescriptor* FormatOf(int32_t streamType) {
    if (streamType == STREAM_TYPE_AUTO) return nullptr;
    for (const FormatDescriptor& format : kFormats)
        if (format.streamType == streamType || format.tentativeStreamType == streamType) return &format;
    return nullptr;
}

}  // namespace NAVO_STREAM
