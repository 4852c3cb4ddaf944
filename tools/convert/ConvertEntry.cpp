// The converter module's entry: RunConvert under a name the tool can look up.
#include "ConvertEntry.h"

extern "C" __attribute__((visibility("default"))) int kelvara_convert_run(const kelvara_tool::ConvertRequest* request) {
    return kelvara_tool::RunConvert(*request);
}
