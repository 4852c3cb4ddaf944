// Why the library dropped a record, as far as the tool can tell from the
// frame's bytes in the input and the record: "checksum" (a DHAV or JFAV head
// whose checksum is wrong), "too-large" (a frame too large to assemble),
// "sequence-break" (a video frame whose number does not follow), "bad-tail"
// (no next head behind the frame); null when none of these shows.
#pragma once

#include <cstdint>
#include <optional>

#include "FrameHeads.h"
#include "KelvaraModule.h"

namespace kelvara_tool {

// `head` is the frame's DHAV or JFAV head where the format has one.
const char* JudgeDrop(Format format, const H264_FRAME_INFO& record, uint64_t offset, const StreamBytes& bytes,
                      const HeadFinder& finder, const std::optional<AvHead>& head);

}  // namespace kelvara_tool
