// How `kelvara convert` reaches the converter: the module loaded from beside
// the executable (ConvertLoader.cpp), or, in a build without FFmpeg's
// libraries, one line that says so (ConvertUnavailable.cpp).
#pragma once

#include "ConvertRequest.h"

namespace kelvara_tool {

// Runs the conversion that `request` asks for; returns the exit status.
int RunConverterModule(const ConvertRequest& request);

}  // namespace kelvara_tool
