// Decides which of the frames that the parsers found in an image are frames:
// every parser hunts every byte, so the same bytes can hold a frame for one
// and false heads for another. Frames that check themselves (DHAV, JFAV)
// come first; a head inside a frame already kept is not a frame; start-code
// frames count only where their length lands on another start-code head and
// where no self-checking frame or AVI file holds their bytes. The frames left
// are grouped into runs: frames back to back in the image, of one format.
//
// What decides a frame lies within the longest frame's length around it, so
// the ranges are sieved one after another in image order, each held only
// until the ranges behind it have been read far enough; the frames kept go
// to a scratch file, the runs and the cut heads to paged lists, and memory
// holds beside them only the AVI files and the unreadable stretches.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CarvedFrame.h"
#include "PagedList.h"
#include "RangeScan.h"
#include "Spill.h"

namespace kelvara_carve {

// Frames back to back in the image, of one format (and code variant).
struct FrameRun {
    uint64_t begin = 0, end = 0;
    uint64_t firstFrame = 0;  // the index of its first frame in the spill
    uint64_t frames = 0;
};

struct SievedImage {
    // The whole frames, in image order.
    std::unique_ptr<FrameSpill> frames;
    PagedList<FrameRun> runs;  // in image order
    // Heads with sound fields whose frames did not end where their length
    // said, in image order, none inside a kept frame.
    PagedList<CarvedFrame> cutHeads;
    std::vector<AviFind> aviFiles;  // in image order, none inside another
    std::vector<Stretch> unreadable;
};

// Gives the findings of the next range in image order into its argument;
// false when there is none left, or with `error` set when one cannot be had.
using NextRange = std::function<bool(RangeFindings&, std::string& error)>;

// Sieves the ranges that `next` gives, keeping the frames in a spill made in
// `spillFolder` (empty: the system's folder for temporary files), and the
// runs and cut heads in lists whose pages in memory take `listMemory` each
// (0: the lists' own); false with `error`.
bool Sieve(const NextRange& next, const std::string& spillFolder, SievedImage& image, std::string& error,
           size_t listMemory = 0);

}  // namespace kelvara_carve
