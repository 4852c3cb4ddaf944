// Everything the page shows of one input: whether it could be read and why
// not, the summary document that `kelvara info` gives for it, and what the
// collector kept for its timeline and tables.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "RecordingCollector.h"

namespace kelvara_tool {

struct InputReport {
    std::string name;
    bool ok = false;
    std::string failure;             // why the input could not be reported
    nlohmann::ordered_json summary;  // as `kelvara info --json` prints it
    RecordingCollector collector;
};

}  // namespace kelvara_tool
