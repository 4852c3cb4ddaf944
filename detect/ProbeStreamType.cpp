#include "../api/H264StreamParser.h"
#include "../formats/AVIStream.h"
#include "../formats/DhStdStream.h"
#include "../formats/NewStream.h"
#include "../formats/StdStream.h"
#include "AviHeader.h"
#include "ProbeScan.h"

namespace NAVO_STREAM {

int32_t H264StreamParser::ProbeStreamType(const uint8_t* data, uint32_t length) {
    const ProbeEvidence evidence = ScanForEvidence(data, length, variant);

    // Any evidence but the start-code audio head means the held parser no
    // longer fits the stream.
    if (evidence.AnyButAudioCode()) DropParser();

    // In order of preference; foreign evidence never chooses.
    if (evidence.jfav) return Install(MakeParser<StdStream>(workBuffer), STREAM_TYPE_JFAV, true) ? 0 : -1;
    if (evidence.dhav) return Install(MakeParser<DhStdStream>(workBuffer), STREAM_TYPE_DHAV, true) ? 0 : -1;
    if (evidence.startCode) return Install(MakeParser<NewStream>(workBuffer), STREAM_TYPE_STARTCODE, true) ? 0 : -1;
    if (evidence.audioCode) {
        // A stream already known from its audio heads keeps its parser.
        if (streamType == STREAM_TYPE_STARTCODE_TENTATIVE) return 0;
        return Install(MakeParser<NewStream>(workBuffer), STREAM_TYPE_STARTCODE_TENTATIVE, true) ? 0 : -1;
    }
    if (evidence.avi) {
        const H264_FRAME_INFO description = ReadAviDescription(data, length, evidence.aviHeaderFrom);
        return Install(MakeParser<AVIStream>(workBuffer, description), STREAM_TYPE_AVI, false) ? 0 : -1;
    }
    return -1;
}

}  // namespace NAVO_STREAM
