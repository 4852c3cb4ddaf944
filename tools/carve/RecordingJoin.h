// Puts the runs of an image back together into recordings. A recorder writes
// each camera's frames in blocks, roughly in time order, and overwrites them
// in a cycle, so a recording's blocks lie anywhere in the image. A run's
// frames of one channel (a piece) continue another piece of that channel and
// format where the frame cut by the first block's end has its rest right
// before the other piece (the rest ends with the frame's tail, which repeats
// its length), or else where their sequence numbers follow (a few lost frames
// allowed) and their time follows within a few frame intervals.
//
// A frame cut in two is put back together only where its split is known: its
// first part ends at bytes no payload holds (a sector of zeros or of text; the
// image's end is no such bound), its rest begins behind such bytes (the
// image's start is none either), the two add up to its length (on sector
// bounds where within a sector), no other frame lies inside them, and the
// whole then checks itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FrameSieve.h"
#include "ImageSource.h"
#include "PagedList.h"
#include "Spill.h"

namespace kelvara_carve {

struct Fragment {
    uint64_t offset;
    uint64_t length;
};

struct RestoredFrame {
    Fragment first, rest;
};

struct CarvedRecording {
    int32_t streamType = 0;
    uint8_t variant = 0;
    uint8_t channel = 0;
    kelvara_tool::CivilMillis firstTime = 0, lastTime = 0;
    uint64_t frames = 0;
    uint64_t bytes = 0;
    // The recording's bytes in order, as stretches of the image (touching
    // stretches are one), and the frames put together across blocks: where
    // they lie in the join's spills. An image in small blocks gives
    // recordings of hundreds of thousands of fragments.
    uint64_t firstFragment = 0, fragments = 0;
    uint64_t firstRestored = 0, restored = 0;
    uint64_t offset = 0;  // of its first fragment in the image
    // The place of its first piece among the image's pieces (runs first,
    // then cut heads alone): recordings of one camera that begin at one
    // time are listed in that order.
    uint64_t firstPiece = 0;
};

struct JoinFinding {
    uint64_t offset;
    const char* text;
};

struct JoinedImage {
    // By channel and first time.
    PagedList<CarvedRecording> recordings;
    PagedList<JoinFinding> findings;
    // The recordings' fragments and restored frames, each recording's
    // together and in order.
    std::unique_ptr<Spill<Fragment>> fragments;
    std::unique_ptr<Spill<RestoredFrame>> restored;

    // The fragments or restored frames of `recording`; false where the
    // spill cannot be read back.
    bool FragmentsOf(const CarvedRecording& recording, std::vector<Fragment>& into) const;
    bool RestoredOf(const CarvedRecording& recording, std::vector<RestoredFrame>& into) const;
};

// `image` is read again only for the bytes of cut frames, and the sieve's
// spill for the frames of each piece; the recordings' fragments go to spills
// made in `spillFolder` (empty: the system's folder for temporary files),
// where the lists of the join page out what their pages in memory
// (`listMemory` each; 0: each list's own) do not hold, whatever the number of
// pieces. False with `error` where a spill cannot be written or read back.
bool JoinRecordings(const SievedImage& sieved, ImageSource& image, const std::string& spillFolder, JoinedImage& joined,
                    std::string& error, size_t listMemory = 0);

}  // namespace kelvara_carve
