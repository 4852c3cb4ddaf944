// A carve of one image: its ranges scanned (on threads where asked), what
// they found sieved, and the runs joined into recordings.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "FrameSieve.h"
#include "ImageSource.h"
#include "RecordingJoin.h"

namespace kelvara_carve {

struct CarveSettings {
    unsigned threads = 1;
    // A range is never cut smaller than this: below it the bytes a range
    // reads past its end cost more than a thread gains.
    uint64_t smallestRange = 16u << 20;
    // The image's SHA-256, read beside the scan; a sequential digest bounds
    // the carve's speed, so a second carve of an image already hashed may
    // leave it out.
    bool digest = true;
    // Called about once a second from the thread that started the carve,
    // with the bytes scanned and the frames found so far.
    std::function<void(uint64_t bytes, uint64_t frames)> progress;
};

struct CarvedImage {
    uint64_t size = 0;
    std::string sha256;  // empty where not asked for
    SievedImage sieved;
    JoinedImage joined;
    // The bytes that no frame, restored frame or AVI file holds.
    uint64_t bytesWithoutFrames = 0;
};

// False with `error` when the carve cannot be done (memory, a second handle
// on the image for a thread).
bool CarveImage(ImageSource& image, const CarveSettings& settings, CarvedImage& carved, std::string& error);

}  // namespace kelvara_carve
