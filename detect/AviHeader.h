// The AVI file header as the probe reads it: the main header, the stream
// headers and the audio format, gathered into the description that the AVI
// parser is built with.
#pragma once

#include <cstdint>

#include "../formats/AviDescription.h"

namespace NAVO_STREAM {

// Scans the chunk from `from`, the offset of the byte behind "RIFF", to its
// end. Fields the chunk does not hold stay 0, apart from the audio defaults
// (8 bits per sample, 8000 samples per second). Reads no byte outside the chunk.
AviDescription ReadAviDescription(const uint8_t* data, uint32_t length, uint32_t from);

}  // namespace NAVO_STREAM
