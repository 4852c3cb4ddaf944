// The tool builds its frame rows inside its frames command; this unit compiles
// that command's source to reach the row builder, so the package's rows are
// the tool's rows and never a second rendering of the facts. Where the tool
// offers its row builder as a function of its own, this unit calls that
// instead.
#include "FramesCommand.cpp"

#include "ToolRow.h"

namespace kelvara_python {

nlohmann::ordered_json ToolRowOf(const kelvara_tool::FrameFacts& facts) { return kelvara_tool::RowOf(facts); }

}  // namespace kelvara_python
