// `kelvara convert` in the tool: loads the converter module from beside the
// tool's own executable (never from a path that the input or the environment
// names) and runs it.
#include <string>

#include "ConvertEntry.h"
#include "ConvertModule.h"
#include "Messages.h"
#include "ModuleLoading.h"

namespace kelvara_tool {

int RunConverterModule(const ConvertRequest& request) {
    const std::string folder = ExecutableFolder();
    // The build tree's place first, then the installed one; both relative to
    // the executable, so a moved prefix still finds its module.
    const char* const places[] = {KELVARA_CONVERT_BUILD_DIR, KELVARA_CONVERT_INSTALL_DIR};
    for (const char* place : places) {
        if (folder.empty()) break;
        const std::string module = PathUnder(folder, std::string(place) + "/" + kConvertModuleName);
        if (!ModuleFileExists(module)) continue;
        std::string why;
        void* handle = OpenModule(module, why);
        if (handle == nullptr) {
            Tell("convert", "cannot load " + module + ": " + why);
            return kExitFailure;
        }
        const auto run = reinterpret_cast<ConvertEntry>(ModuleSymbol(handle, kConvertEntryName));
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
