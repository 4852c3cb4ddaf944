// The typefinder's evidence: a format recognised by the engine's probe, and
// then two of its frames, one right behind the other, that its parser keeps
// whole. A single head in some other file is not enough: the start-code
// format's codes share their prefix with MPEG program-stream packets, and a
// DHAV or JFAV magic may stand anywhere by chance.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvara_gst {

struct ChainedHeads {
    int32_t streamType = 0;  // STREAM_TYPE_AUTO: nothing chained
    int32_t variant = 0;     // the start-code variant that reads it
};

// Reads the first `length` bytes of a stream; streamType stays
// STREAM_TYPE_AUTO unless two whole frames follow each other, in a format
// other than AVI (which has demuxers of its own).
ChainedHeads FindChainedHeads(const uint8_t* data, size_t length);

}  // namespace kelvara_gst
