// The row of one frame exactly as `kelvara frames --json` prints it.
#pragma once

#include <nlohmann/json.hpp>

#include "FrameFacts.h"

namespace kelvara_python {

nlohmann::ordered_json ToolRowOf(const kelvara_tool::FrameFacts& facts);

}  // namespace kelvara_python
