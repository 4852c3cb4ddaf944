// `kelvara convert` where the tool was built without FFmpeg's libraries (the
// 32-bit Linux build, or a Windows build whose FFmpeg could not be fetched):
// the subcommand exists and says why it cannot run.
#include "ConvertModule.h"
#include "Messages.h"

namespace kelvara_tool {

int RunConverterModule(const ConvertRequest&) {
    Tell("convert", "this kelvara was built without FFmpeg's libraries; use a build that has them");
    return kExitFailure;
}

}  // namespace kelvara_tool
