// `kelvara info`: a summary per input. Every input is reported; one that
// cannot be read is named with its reason on standard error and makes the
// exit status 1.
#include <cstdio>
#include <string>

#include "Commands.h"

namespace kelvara_tool {

int RunInfo(const InfoRequest& request) {
    bool failed = false;
    nlohmann::ordered_json documents = nlohmann::ordered_json::array();
    for (const std::string& name : request.inputs) {
        Summary summary(request.jumpSeconds);
        Recording recording;
        std::string error;
        if (!SummarizeRecording(name, request.recording, summary, recording, error)) {
            failed = true;
            Tell(InputLabel(name), error);
            documents.push_back({{"file", name}, {"error", error}});
            continue;
        }
        TellHints(name, recording, nullptr);
        if (request.json)
            documents.push_back(summary.ToJson());
        else
            std::fputs(summary.ToText().c_str(), stdout);
    }
    // Several inputs give one JSON document, an array with an entry per input.
    if (request.json) {
        if (request.inputs.size() > 1)
            std::puts(documents.dump().c_str());
        else if (!failed)
            std::puts(documents[0].dump().c_str());
    }
    return failed ? kExitFailure : 0;
}

}  // namespace kelvara_tool
