// `kelvara report`: one self-contained HTML page that shows the integrity of
// one or more recordings.
#pragma once

#include <string>
#include <vector>

#include "Recording.h"

namespace kelvara_tool {

struct ReportRequest {
    std::vector<std::string> inputs;
    std::string output;  // "-" for standard output
    RecordingOptions recording;
    double jumpSeconds = 3.0;
};

int RunReport(const ReportRequest& request);

}  // namespace kelvara_tool
