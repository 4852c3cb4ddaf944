// `kelvara info`: a summary per input.
#include <cstdio>
#include <string>

#include "Commands.h"
#include "Summary.h"

namespace kelvara_tool {

int RunInfo(const InfoRequest& request) {
    // Every input is read before anything is printed, so that a failing one
    // leaves standard output empty.
    std::string out;
    bool failed = false;
    for (const std::string& name : request.inputs) {
        Summary summary(request.jumpSeconds);
        FrameDescriber describer;
        ReadResult result;
        const bool ok = ReadInput(
            name, request.read,
            [&](const H264_FRAME_INFO& record, int32_t streamType) {
                summary.Add(describer.Describe(record, streamType));
            },
            result);
        if (!ok) {
            failed = true;
            continue;
        }
        summary.Finish(name, result);
        out += request.json ? summary.ToJson().dump() + "\n" : summary.ToText();
    }
    if (failed) return kExitFailure;
    std::fputs(out.c_str(), stdout);
    return 0;
}

}  // namespace kelvara_tool
