// How the report page reads one recording into its section: the frames
// through the report's model, the input's SHA-256 where the build has a
// digest library, and a recording that cannot be read kept on the page with
// its reason. `kelvara report` and `kelvara carve --report` read this way.
#pragma once

#include <memory>
#include <string>

#include "InputReport.h"
#include "SharedOptions.h"

namespace kelvara_tool {

// The reading options of `options`, with the input's SHA-256 where the build
// can compute it.
RecordingOptions ReadingForReport(const SharedOptions& options);

// Reads one input into its report; a failure is kept in the report, with the
// reason, as well as said on standard error.
std::unique_ptr<InputReport> ReadForReport(const std::string& name, const SharedOptions& options);

}  // namespace kelvara_tool
