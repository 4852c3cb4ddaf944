// `kelvara frames`: one row per record, in text, CSV or JSON Lines.
#include <string>

#include "Commands.h"
#include "FrameRow.h"
#include "Writer.h"

namespace kelvara_tool {

int RunFrames(const FramesRequest& request) {
    TimeWindow window(request.from, request.to);
    RowWriter writer(request.format);
    auto sink = [&](const FrameFacts& facts, int32_t) {
        if (window.Admits(facts)) writer.Write(FrameRow(facts, request.zone));
    };
    Recording recording;
    std::string error;
    if (!ReadRecording(request.input, request.recording, sink, recording, error)) {
        Tell(InputLabel(request.input), error);
        return kExitFailure;
    }
    writer.Finish();
    TellHints(request.input, recording, &window);
    return 0;
}

}  // namespace kelvara_tool
