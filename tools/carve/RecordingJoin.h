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
#include <string>
#include <vector>

#include "FrameSieve.h"
#include "ImageSource.h"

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
    // The recording's bytes in order, as stretches of the image; touching
    // stretches are one.
    std::vector<Fragment> fragments;
    std::vector<RestoredFrame> restored;
};

struct JoinFinding {
    uint64_t offset;
    std::string text;
};

struct JoinedImage {
    std::vector<CarvedRecording> recordings;
    std::vector<JoinFinding> findings;
};

// `image` is read again only for the bytes of cut frames, and the sieve's
// spill for the frames of each piece; false with `error` where the spill
// cannot be read back.
bool JoinRecordings(const SievedImage& sieved, ImageSource& image, JoinedImage& joined, std::string& error);

}  // namespace kelvara_carve
