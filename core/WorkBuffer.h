// Sizes that bound what a handle may hold between two chunks.
#pragma once

#include <cstdint>

namespace NAVO_STREAM {

// The handle's work buffer, in which frames that straddle chunks are
// assembled; it also bounds the bytes a parser may hold.
constexpr uint32_t kWorkBufferSize = 1542294;

// A frame that does not end in the data in hand and still needs this many
// bytes or more is given up at once rather than assembled.
constexpr uint32_t kLargeFrameLimit = kWorkBufferSize / 2;  // 771147

}  // namespace NAVO_STREAM
