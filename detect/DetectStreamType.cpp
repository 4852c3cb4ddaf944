/*
 * Ranks the evidence of one scan over a chunk into a single stream type, and reads the AVI header
 * only when nothing ranked higher was seen.
 */
#include "DetectStreamType.h"

#include "AviHeader.h"
#include "ProbeScan.h"

namespace NAVO_STREAM {

Detection DetectStreamType(const uint8_t* data, uint32_t length, int32_t variant, bool vectors, bool wide) {
    const ProbeEvidence evidence = ScanForEvidence(data, length, variant, vectors, wide);
    Detection found;
    found.heldParserMayStay = !evidence.AnyButAudioCode();
    // In order of preference; foreign evidence never chooses.
    if (evidence.jfav) {
        found.streamType = STREAM_TYPE_JFAV;
    } else if (evidence.dhav) {
        found.streamType = STREAM_TYPE_DHAV;
    } else if (evidence.startCode) {
        found.streamType = STREAM_TYPE_STARTCODE;
    } else if (evidence.audioCode) {
        // Wins over AVI evidence in the same chunk, though that evidence has already cleared
        // heldParserMayStay.
        found.streamType = STREAM_TYPE_STARTCODE_TENTATIVE;
    } else if (evidence.avi) {
        found.streamType = STREAM_TYPE_AVI;
        found.avi = ReadAviDescription(data, length, evidence.aviHeaderFrom);
        // Cannot wrap: all four bytes of "RIFF" were read, so aviHeaderFrom is at least 4; 104
        // gives 100.
        found.aviFileAt = evidence.aviHeaderFrom - 4;
    }
    return found;
}

}  // namespace NAVO_STREAM
