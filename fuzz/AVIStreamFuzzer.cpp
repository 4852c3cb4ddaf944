// The AVI parser fed directly. It is built, as the probe builds it, with the
// description read from the file header - here from the fuzz input itself, so
// that the header reader is fuzzed too and any stream parameters can appear.
#include <cstring>

#include "ParserFuzzer.h"
#include "detect/AviHeader.h"
#include "formats/AVIStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint32_t length = uint32_t(size);
    uint32_t from = 0;
    for (uint32_t i = 0; i + 4 <= length; ++i)
        if (std::memcmp(data + i, "RIFF", 4) == 0) {
            from = i + 4;
            break;
        }
    const NAVO_STREAM::AviDescription description = NAVO_STREAM::ReadAviDescription(data, length, from);
    return kelvara_fuzz::FuzzParser<NAVO_STREAM::AVIStream>(data, size, false, description);
}
