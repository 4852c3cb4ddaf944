// The converter module's entry: RunConvert under a name the tool can look up.
#include "ConvertEntry.h"

#if defined(_WIN32)
#define KELVARA_CONVERT_EXPORT __declspec(dllexport)
#else
#define KELVARA_CONVERT_EXPORT __attribute__((visibility("default")))
#endif

extern "C" KELVARA_CONVERT_EXPORT int kelvara_convert_run(const kelvara_tool::ConvertRequest* request) {
    return kelvara_tool::RunConvert(*request);
}
