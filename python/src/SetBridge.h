// What the Python package takes from the tool for several inputs read as
// one: the summary of a joined set (as `kelvara info --join`) and the rows of
// a joined set, in the order read.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ToolBridge.h"

namespace kelvara_python {

// Told the one-line message of each input left out of a join.
using LeftOut = std::function<void(const std::string& message)>;

// The inputs as one recording: the summary with its "files" (and each one's
// "sha256" where `hash`). Throws BadOption where the set is refused, and
// ReadFailure where no input can be read.
Json JoinedSummaryOf(const std::vector<std::string>& paths, const kelvara_tool::RecordingOptions& options,
                     double jumpSeconds, bool hash, const LeftOut& leftOut);

// Calls `row` for every row of the inputs read as one, numbered in the set.
void ForEachJoinedRow(const std::vector<std::string>& paths, const RowRequest& request,
                      const std::function<void(Json&& row)>& row, const LeftOut& leftOut);

}  // namespace kelvara_python
