// The seven exported functions as a table of pointers, so the same API tests
// run against the linked library and, on Windows, against the DLL's exports
// resolved at run time by name and by ordinal.
#pragma once

#include <string>
#include <vector>

#include "KelvaraModule.h"

namespace kelvara_test {

struct ApiTable {
    std::string name;
    void*(KELVARA_CALL* Create)(int32_t, int32_t);
    int32_t(KELVARA_CALL* Destroy)(void*);
    int32_t(KELVARA_CALL* InputData)(void*, uint8_t*, uint32_t);
    int32_t(KELVARA_CALL* Reset)(void*, int32_t, int32_t);
    H264_FRAME_INFO*(KELVARA_CALL* GetNextFrame)(void*);
    H264_FRAME_INFO*(KELVARA_CALL* GetNextKeyFrame)(void*);
    int32_t(KELVARA_CALL* GetStreamType)(void*);
};

// Every way this build can reach the library; empty only when the library
// cannot be loaded (which the export tests report).
const std::vector<ApiTable>& AvailableApis();

}  // namespace kelvara_test
