// `kelvara convert` where the tool was built without FFmpeg's libraries (the
// Windows build): the subcommand exists and says why it cannot run.
#include <cstdio>

#include "Commands.h"
#include "ConvertRequest.h"

namespace kelvara_tool {

int RunConvert(const ConvertRequest&) {
    std::fprintf(stderr,
                 "kelvara: convert: this kelvara was built without FFmpeg's libraries; use a build that has them\n");
    return kExitFailure;
}

}  // namespace kelvara_tool
