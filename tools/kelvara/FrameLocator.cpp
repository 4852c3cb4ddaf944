#include "FrameLocator.h"

#include <algorithm>
#include <functional>

namespace kelvara_tool {

namespace {

// Enough of a head to tell it from any other: DHAV and JFAV heads carry their
// sequence number, length, date and checksum in their first 24 bytes.
constexpr size_t kHeadBytesCompared = 32;

bool Within(const uint8_t* p, const uint8_t* begin, size_t length) {
    std::less_equal<const uint8_t*> notAfter;
    std::less<const uint8_t*> before;
    return notAfter(begin, p) && before(p, begin + length);
}

}  // namespace

std::optional<uint64_t> FrameLocator::Locate(const H264_FRAME_INFO& record, bool pointerValid,
                                             const FeedPosition& position, const HeadFinder& finder) const {
    const bool kept = record.nDataLen != 0;
    if (pointerValid && Within(record.pFrame, position.chunk, position.length))
        return position.offset + uint64_t(record.pFrame - position.chunk);
    if (pointerValid && kept && record.nFrameLen >= 4) {
        // Assembled in the work buffer, whose bytes stay as they were cut
        // until the next chunk is fed.
        const size_t count = std::min<size_t>(record.nFrameLen, kHeadBytesCompared);
        return HeadFinder::FindBytes(position.inMemory, lowerBound_, record.pFrame, count);
    }
    // A dropped record's bytes in the work buffer may already be overwritten:
    // the first head that the library would take is the one.
    return finder.FindHead(position.inMemory, lowerBound_);
}

void FrameLocator::Passed(uint64_t offset, uint64_t keptLength) {
    lowerBound_ = std::max(lowerBound_, offset + std::max<uint64_t>(keptLength, 1));
    nextFree_ = std::max(nextFree_, offset + std::max<uint64_t>(keptLength, 4));
}

}  // namespace kelvara_tool
