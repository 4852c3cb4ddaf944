// A carve of one image: its ranges scanned (on threads where asked), what
// they found sieved, and the runs joined into recordings.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CarveState.h"
#include "FrameSieve.h"
#include "ImageSource.h"
#include "RecordingJoin.h"

namespace kelvara_carve {

struct CarveProgress {
    uint64_t bytes = 0;   // scanned, of the image's own bytes
    uint64_t frames = 0;  // whole frames found
    // Pieces of recordings found: the frames of one camera in one run.
    uint64_t pieces = 0;
    // Of the image's digest, read beside the scan (which may end first).
    uint64_t digested = 0;
};

struct CarveSettings {
    unsigned threads = 1;
    // A range is never cut smaller than this: below it the bytes a range
    // reads past its end cost more than a thread gains.
    uint64_t smallestRange = 16u << 20;
    // Nor longer than this: a range is what a stopped carve scans again.
    uint64_t largestRange = 64u << 20;
    // A range's scan gives its findings on (to the state) in parts of about
    // this many frames, so that a thread holds no more however dense in
    // frames the image is.
    size_t framesOfAPart = kFramesOfAPart;
    // The length of the ranges where it is given (a carve that goes on with
    // a state); 0 where it is chosen from the threads and the image's size.
    uint64_t rangeLength = 0;
    // The image's SHA-256, read beside the scan; a sequential digest bounds
    // the carve's speed, so a second carve of an image already hashed may
    // leave it out.
    bool digest = true;
    // How often the digest's state part way goes to the state, so that a
    // carve that goes on reads the image's digest on from there.
    uint64_t digestSavedEvery = 256u << 20;
    // Where each range's findings go as it ends, and where those of the
    // ranges scanned before a stop are taken from; none: kept in memory.
    CarveState* state = nullptr;
    // Where the sieve keeps the image's frames while the runs are joined
    // (the output folder); empty: the system's folder for temporary files.
    std::string spillFolder;
    // What each of the sieve's and the join's lists may keep in memory (0:
    // each list's own), the rest paged out to `spillFolder`.
    size_t listMemory = 0;
    // Called about once a second from the thread that started the carve.
    std::function<void(const CarveProgress&)> progress;
};

struct CarvedImage {
    uint64_t size = 0;
    std::string sha256;  // empty where not asked for
    SievedImage sieved;
    JoinedImage joined;
    // The bytes that no frame, restored frame or AVI file holds.
    uint64_t bytesWithoutFrames = 0;
};

// The length of the ranges an image of `size` is scanned in.
uint64_t RangeLengthFor(uint64_t size, const CarveSettings& settings);
// The ranges of an image of `size`, in order; one (empty) for an empty image.
std::vector<Stretch> PlanRanges(uint64_t size, uint64_t rangeLength);

// False with `error` when the carve cannot be done (memory, a second handle
// on the image for a thread, the state).
bool CarveImage(ImageSource& image, const CarveSettings& settings, CarvedImage& carved, std::string& error);

// The image's SHA-256, read from its start to its end (unreadable sectors
// as zeros); the bytes read so far in `read` where given. With a `state`,
// read on from the digest saved there, and saved there every `savedEvery`
// bytes.
std::string DigestImage(ImageSource& image, std::atomic<uint64_t>* read = nullptr, CarveState* state = nullptr,
                        uint64_t savedEvery = 0);

// What follows the scan: the ranges' findings, given one at a time in image
// order by `next`, sieved and joined into `carved` (whose size and digest are
// left as they are), the frames kept meanwhile in a spill in `spillFolder`
// and the lists paged there beyond `listMemory` each; false with `error`.
bool SieveAndJoin(const NextRange& next, ImageSource& image, const std::string& spillFolder, CarvedImage& carved,
                  std::string& error, size_t listMemory = 0);
// Gives the findings of `ranges` (in image order) in turn, each emptied as
// it is taken.
NextRange RangesInTurn(std::vector<RangeFindings>& ranges);

// The pieces of recordings among a range's findings, for the progress line.
uint64_t PiecesIn(const RangeFindings& found);

}  // namespace kelvara_carve
