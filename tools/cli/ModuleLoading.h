// Loading the converter module, where Linux and Windows differ: finding the
// running executable's folder, opening a library by its full path and
// looking up a symbol in it, and, on Windows, keeping the loader's search for
// libraries to the executable's folder and the system's.
#pragma once

#include <string>

namespace kelvara_tool {

// Keeps every later library load (the converter module and the FFmpeg
// libraries it imports) to the executable's own folder and the system's:
// never the current folder, PATH or any folder an input names. Does nothing
// where the loader takes full paths only (Linux).
void KeepLibrarySearchToApplication();

// The folder that holds the running executable (UTF-8), empty where unknown.
std::string ExecutableFolder();

// `folder` and the '/'-separated `relative` path under it, written with the
// system's separator.
std::string PathUnder(const std::string& folder, const std::string& relative);

bool ModuleFileExists(const std::string& path);

// Opens the module at the full path `path`; null with `error` set on failure.
void* OpenModule(const std::string& path, std::string& error);

// The address of the exported `name` in `module`, or null.
void* ModuleSymbol(void* module, const char* name);

}  // namespace kelvara_tool
