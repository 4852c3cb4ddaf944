// The style sheet and the script that the report page carries inline.
#pragma once

#include <string>

namespace kelvara_tool {

extern const char* const kReportStyle;
extern const char* const kReportScript;

// The page's Content-Security-Policy: nothing may load or run but the inline
// style and script above, each named by its SHA-256, so that markup that got
// into the page from a recording could neither run a script nor fetch a thing.
const std::string& ReportPolicy();

}  // namespace kelvara_tool
