// The report page: one self-contained HTML document (inline style, inline SVG,
// a small inline script for hover details and zoom that the page does not need
// to be read) with an overview of all inputs and a section for each.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "InputReport.h"

namespace kelvara_tool {

// `toolVersion` is the version of the tool that made the page, shown on it.
std::string RenderReportPage(const std::vector<std::unique_ptr<InputReport>>& reports,
                             const std::string& toolVersion = "");

}  // namespace kelvara_tool
