// The exported functions driven by the fuzz input: byte 0 chooses the create
// type and the variant, the plan chooses chunk sizes, drains, key-frame
// drains, resets and calls with bad arguments; the rest is the stream.
#include <cstddef>
#include <cstdint>

#include "FuzzDriver.h"
#include "KelvaraModule.h"
#include "api/H264StreamParser.h"

namespace {

// Byte 0 is read as an index, its low three bits for the type and the next two for the variant:
// 0x0B gives type 6 with variant 1. Each pairing, those with type -3 or variant 9 too, must yield
// a handle, since a null one fails the run.
constexpr int32_t kCreateTypes[8] = {0, 4, 4, 6, 8, 10, 11, -3};
constexpr int32_t kVariants[4] = {0, 1, 1, 9};

// The host that Driver feeds. It owns one handle from construction to destruction, so a copy would
// destroy that handle twice; Driver keeps only a reference.
class ApiHost {
public:
    explicit ApiHost(uint8_t config)
        : handle(STREAM_PARSER_Create(kCreateTypes[config & 7], kVariants[config >> 3 & 3])) {}
    ~ApiHost() { STREAM_PARSER_Destroy(handle); }
    bool Created() const { return handle != nullptr; }

    int32_t Feed(uint8_t* data, uint32_t length) { return STREAM_PARSER_InputData(handle, data, length); }
    const H264_FRAME_INFO* Next() { return STREAM_PARSER_GetNextFrame(handle); }
    const H264_FRAME_INFO* NextKey() { return STREAM_PARSER_GetNextKeyFrame(handle); }
    void Reset(int32_t mode, int32_t type) {
        const int32_t result = STREAM_PARSER_Reset(handle, mode, type);
        if (result != 0 && result != -1) kelvara_fuzz::Fail("Reset returned neither 0 nor -1");
    }
    // The first two calls go to the live parser with a bad chunk, the rest pass a null handle.
    // Destroying null must report 0, unlike the other integer calls, which must report -1.
    void BadCalls() {
        uint8_t byte = 0;
        if (STREAM_PARSER_InputData(handle, nullptr, 16) != -1) kelvara_fuzz::Fail("null data was taken");
        if (STREAM_PARSER_InputData(handle, &byte, 0) != -1) kelvara_fuzz::Fail("an empty chunk was taken");
        if (STREAM_PARSER_InputData(nullptr, &byte, 1) != -1) kelvara_fuzz::Fail("a null handle took data");
        if (STREAM_PARSER_Reset(nullptr, 1, 4) != -1) kelvara_fuzz::Fail("a null handle was reset");
        if (STREAM_PARSER_GetNextFrame(nullptr) != nullptr || STREAM_PARSER_GetNextKeyFrame(nullptr) != nullptr)
            kelvara_fuzz::Fail("a null handle gave a frame");
        if (STREAM_PARSER_GetStreamType(nullptr) != -1) kelvara_fuzz::Fail("a null handle has a type");
        if (STREAM_PARSER_Destroy(nullptr) != 0) kelvara_fuzz::Fail("destroying a null handle failed");
    }
    // A cast from void* is unchecked, so it holds only while the handle is the address of an
    // H264StreamParser itself.
    const uint8_t* WorkBuffer() const { return static_cast<NAVO_STREAM::H264StreamParser*>(handle)->WorkBuffer(); }
    int32_t Type() const { return STREAM_PARSER_GetStreamType(handle); }

private:
    void* handle;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    ApiHost host(data[0]);
    if (!host.Created()) kelvara_fuzz::Fail("Create returned null");
    kelvara_fuzz::Driver<ApiHost> driver(host);
    // The input goes in whole, because Run skips byte 0 itself and takes the plan length from byte
    // 1.
    driver.Run(data, size);
    return 0;
}
