// `kelvara convert` in the tool: loads the converter module from beside the
// tool's own executable (never from a path that the input or the environment
// names) and runs it.
#include <dlfcn.h>
#include <unistd.h>

#include <string>

#include "ConvertEntry.h"
#include "ConvertModule.h"
#include "Messages.h"

namespace kelvara_tool {

namespace {

// The folder that holds the running executable, from the kernel's link to it.
std::string ExecutableFolder() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    const std::string exe(path, size_t(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

}  // namespace

int RunConverterModule(const ConvertRequest& request) {
    const std::string folder = ExecutableFolder();
    // The build tree's place first, then the installed one; both relative to
    // the executable, so a moved prefix still finds its module.
    const char* const places[] = {KELVARA_CONVERT_BUILD_DIR, KELVARA_CONVERT_INSTALL_DIR};
    std::string tried;
    for (const char* place : places) {
        if (folder.empty()) break;
        const std::string module = folder + "/" + place + "/" + kConvertModuleName;
        if (access(module.c_str(), R_OK) != 0) continue;
        void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = dlerror();
            Tell("convert", "cannot load " + module + ": " + (why ? why : "unknown"));
            return kExitFailure;
        }
        const auto run = reinterpret_cast<ConvertEntry>(dlsym(handle, kConvertEntryName));
        if (run == nullptr) {
            Tell("convert", module + " has no converter in it");
            return kExitFailure;
        }
        // The module stays loaded until the process ends: the converter may
        // leave FFmpeg's threads and handlers behind it.
        return run(&request);
    }
    Tell("convert", std::string("the converter module ") + kConvertModuleName + " is not installed beside kelvara");
    return kExitFailure;
}

}  // namespace kelvara_tool
