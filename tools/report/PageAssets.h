// The style sheet and the script that the report page carries inline.
#pragma once

namespace kelvara_tool {

extern const char* const kReportStyle;
extern const char* const kReportScript;

}  // namespace kelvara_tool
