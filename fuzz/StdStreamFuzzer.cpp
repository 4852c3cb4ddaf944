// The StdStream parser fed directly by the fuzz input.
#include "ParserFuzzer.h"
#include "formats/StdStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return kelvara_fuzz::FuzzParser<NAVO_STREAM::StdStream>(data, size, true);
}
