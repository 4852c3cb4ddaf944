// The one name that the converter module shows the tool: the converter runs in
// a module of its own, loaded only by `kelvara convert`, so that the other
// subcommands start without loading FFmpeg's libraries and everything they
// pull in (over a hundred libraries, most of the tool's start-up time).
#pragma once

#include "ConvertRequest.h"

namespace kelvara_tool {

// The file name of the module, and the symbol the tool looks up in it.
#if defined(_WIN32)
inline constexpr const char kConvertModuleName[] = "kelvara_convert.dll";
#else
inline constexpr const char kConvertModuleName[] = "kelvara_convert.so";
#endif
inline constexpr const char kConvertEntryName[] = "kelvara_convert_run";

// The type of that symbol: RunConvert of the module.
using ConvertEntry = int (*)(const ConvertRequest* request);

}  // namespace kelvara_tool
