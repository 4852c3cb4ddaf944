// Finds where each record's frame head lies in the input. A record points
// into the chunk just fed or into the library's work buffer, where a frame
// that straddled chunks was assembled; a frame in the chunk is placed by its
// address, one in the work buffer by finding its head's bytes in the input
// after the frame before it. Records come out in stream order, so a frame's
// head lies behind the head of the record before it, and behind the whole of
// a kept frame before it.
#pragma once

#include <cstdint>
#include <optional>

#include "FrameHeads.h"
#include "KelvaraModule.h"
#include "StreamReader.h"

namespace kelvara_tool {

class FrameLocator {
public:
    // `pointerValid`: the record's pFrame was set for this frame (a dropped
    // DHAV or JFAV record of a damaged header keeps an earlier frame's).
    std::optional<uint64_t> Locate(const H264_FRAME_INFO& record, bool pointerValid, const FeedPosition& position,
                                   const HeadFinder& finder) const;
    // The frame at `offset` has passed: a kept one of `keptLength` bytes, or
    // a dropped one (0), inside which the library hunts on for heads.
    void Passed(uint64_t offset, uint64_t keptLength);
    // Where the bytes not yet in any record begin.
    uint64_t NextFree() const { return nextFree_; }

private:
    uint64_t lowerBound_ = 0;  // no later head lies before this
    uint64_t nextFree_ = 0;    // behind the last kept frame or dropped head
};

}  // namespace kelvara_tool
