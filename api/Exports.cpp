// The seven exported functions: check the handle, forward, and turn anything
// that escapes into the failure value the interface promises.
#include "KelvaraModule.h"

#include "H264StreamParser.h"

using NAVO_STREAM::H264StreamParser;

namespace {

// The cast back from void* is exact because STREAM_PARSER_Create hands out this very pointer type.
// Nothing is checked here, so the caller must pass a handle that has not been destroyed.
H264StreamParser* HandleOf(void* handle) { return static_cast<H264StreamParser*>(handle); }

}  // namespace

extern "C" {

KELVARA_API void* KELVARA_CALL STREAM_PARSER_Create(int32_t type, int32_t variant) {
    try {
        // Create answers null by itself when the handle or its work buffer cannot be allocated;
        // the catch covers whatever throws on the way.
        return H264StreamParser::Create(type, variant);
    } catch (...) {
        return nullptr;
    }
}

KELVARA_API int32_t KELVARA_CALL STREAM_PARSER_Destroy(void* handle) {
    try {
        // Deleting null does nothing, so a null handle needs no check here and gets 0 as well.
        delete HandleOf(handle);
    } catch (...) {
    }
    return 0;
}

KELVARA_API int32_t KELVARA_CALL STREAM_PARSER_InputData(void* handle, uint8_t* data, uint32_t length) {
    if (handle == nullptr) return -1;
    try {
        return HandleOf(handle)->InputData(data, length);
    } catch (...) {
        return -1;
    }
}

KELVARA_API int32_t KELVARA_CALL STREAM_PARSER_Reset(void* handle, int32_t mode, int32_t type) {
    if (handle == nullptr) return -1;
    try {
        return HandleOf(handle)->Reset(mode, type);
    } catch (...) {
        return -1;
    }
}

KELVARA_API H264_FRAME_INFO* KELVARA_CALL STREAM_PARSER_GetNextFrame(void* handle) {
    if (handle == nullptr) return nullptr;
    try {
        return HandleOf(handle)->GetNextFrame();
    } catch (...) {
        return nullptr;
    }
}

KELVARA_API H264_FRAME_INFO* KELVARA_CALL STREAM_PARSER_GetNextKeyFrame(void* handle) {
    if (handle == nullptr) return nullptr;
    try {
        return HandleOf(handle)->GetNextKeyFrame();
    } catch (...) {
        return nullptr;
    }
}

KELVARA_API int32_t KELVARA_CALL STREAM_PARSER_GetStreamType(void* handle) {
    if (handle == nullptr) return -1;
    // No try block is needed, since the getter only returns a stored number.
    return HandleOf(handle)->GetStreamType();
}

}  // extern "C"
