// Decides which of the frames that the parsers found in an image are frames:
// every parser hunts every byte, so the same bytes can hold a frame for one
// and false heads for another. Frames that check themselves (DHAV, JFAV)
// come first; a head inside a frame already kept is not a frame; start-code
// frames count only where their length lands on another start-code head and
// where no self-checking frame or AVI file holds their bytes. The frames left
// are grouped into runs: frames back to back in the image, of one format.
#pragma once

#include <cstdint>
#include <vector>

#include "CarvedFrame.h"
#include "RangeScan.h"

namespace kelvara_carve {

struct SievedImage {
    std::vector<CarvedFrame> frames;  // whole frames, in image order
    std::vector<uint32_t> runOf;      // the run of each frame, counted from 0 in image order
    // Heads with sound fields whose frames did not end where their length
    // said, in image order, none inside a kept frame.
    std::vector<CarvedFrame> cutHeads;
    std::vector<AviFind> aviFiles;  // in image order, none inside another
    std::vector<Stretch> unreadable;
};

// Takes what the ranges found (in any order of ranges) and sieves it.
SievedImage Sieve(std::vector<RangeFindings>& ranges);

}  // namespace kelvara_carve
