// An AVI file's header walked as RIFF lists: every stream's header and format,
// and where the list of data chunks lies. A reading tells it whole; the
// parser's own stream parameters come from the probe's reading of the same
// bytes.
#pragma once

#include <cstdint>

#include "../core/FrameDetail.h"

namespace NAVO_STREAM {

// `data` holds `length` bytes from the file's first byte ("RIFF") on, which
// stands at `offset` in the input. Lists and chunks cut off by the end of the
// data are read as far as they are there; nothing outside the data is read.
// False when the bytes begin no AVI file.
bool ReadAviFileFacts(const uint8_t* data, uint32_t length, uint64_t offset, AviFileFacts& facts);

}  // namespace NAVO_STREAM
