// The report page: one self-contained HTML document (inline style, inline SVG,
// a small inline script for hover details and zoom that the page does not need
// to be read) with an overview of all inputs and a section for each; a page
// over many recordings of the same cameras opens with their timelines by
// channel.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "InputReport.h"

namespace kelvara_tool {

struct PageParts {
    // Before the overview, every input on one timeline per channel.
    bool channelTimelines = false;
};

// `toolVersion` is the version of the tool that made the page, shown on it.
std::string RenderReportPage(const std::vector<std::unique_ptr<InputReport>>& reports,
                             const std::string& toolVersion = "", const PageParts& parts = {});

}  // namespace kelvara_tool
