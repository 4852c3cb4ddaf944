#include "../api/H264StreamParser.h"

namespace NAVO_STREAM {

// No format is recognised yet: a handle that is probing finds no parser.
int32_t H264StreamParser::ProbeStreamType(const uint8_t* data, uint32_t length) {
    (void)data;
    (void)length;
    return -1;
}

}  // namespace NAVO_STREAM
