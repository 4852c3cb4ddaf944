// `kelvara info`: a summary per input. Every input is reported; one that
// cannot be read is named with its reason on standard error and makes the
// exit status 1.
#include <string>

#include "Commands.h"
#include "Writer.h"

namespace kelvara_tool {

int RunInfo(const InfoRequest& request) {
    bool failed = false;
    SummaryWriter writer(request.json ? Form::Json : Form::Text, request.inputs.size());
    for (const std::string& name : request.inputs) {
        Summary summary(request.jumpSeconds);
        Recording recording;
        std::string error;
        if (!SummarizeRecording(name, request.recording, summary, recording, error)) {
            failed = true;
            Tell(InputLabel(name), error);
            writer.WriteFailure(name, error);
            continue;
        }
        TellHints(name, recording, nullptr);
        writer.Write(summary.Document());
    }
    writer.Finish();
    return failed ? kExitFailure : 0;
}

}  // namespace kelvara_tool
