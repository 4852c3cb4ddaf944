// The probe's one pass over a chunk: a sliding window of the last four bytes,
// compared at every byte with the codes that tell the formats apart.
#pragma once

#include <cstdint>

namespace NAVO_STREAM {

// Once evidence is met beyond this many bytes of a chunk, the scan stops.
constexpr uint32_t kProbeStopAfter = 51200;

// What one chunk showed. `foreign` names formats no parser serves; it only
// costs the handle its parser.
struct ProbeEvidence {
    bool jfav = false;
    bool dhav = false;
    bool startCode = false;
    bool audioCode = false;
    bool avi = false;
    bool foreign = false;
    bool asfHeader = false;  // foreign too; opens the search for the ASF media GUIDs
    // For an AVI file: the offset of the byte behind "RIFF", where the header
    // is read from.
    uint32_t aviHeaderFrom = 0;

    bool AnyButAudioCode() const { return jfav || dhav || startCode || avi || foreign || asfHeader; }
};

// The handle's start-code variant decides some of the tests; it is compared
// with 0 and 1 exactly. `vectors`: the processor runs the SSE2 path (the
// memchr path serves otherwise; both give the same evidence); `wide`: with it
// the AVX2 path too. Reads no byte outside the chunk.
ProbeEvidence ScanForEvidence(const uint8_t* data, uint32_t length, int32_t variant, bool vectors,
                              bool wide = false);
// The same scan asking about the window after every byte; the fast scan
// above is checked against it.
ProbeEvidence ScanForEvidenceEveryByte(const uint8_t* data, uint32_t length, int32_t variant);

}  // namespace NAVO_STREAM
