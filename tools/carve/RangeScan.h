// Scans one range of an image for frames: every stretch where a head may
// begin is read by the DHAV, JFAV and start-code parsers (both code
// variants) in the engine's complete reading, and every RIFF header of an
// AVI file is noted. A range reads past
// its end by the longest frame a parser assembles, so that a frame whose head
// lies in the range is found whole; frames whose heads lie past the end are
// the next range's.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CarvedFrame.h"
#include "ImageSource.h"

namespace kelvara_carve {

struct AviFind {
    uint64_t offset = 0;  // of its "RIFF"
    uint64_t length = 0;  // as its header states it, cut at the image's end
    bool cutByImageEnd = false;
};

struct RangeFindings {
    std::vector<CarvedFrame> frames;  // in the order found, of every parser
    std::vector<AviFind> aviFiles;
    std::vector<Stretch> unreadable;
};

// Bytes read so far, for the progress line; shared by the ranges' threads.
struct ScanProgress {
    std::atomic<uint64_t> bytes{0};
    std::atomic<uint64_t> frames{0};
};

// How the readers are fed. kWhereHeadsMayBegin: one search over the bytes
// finds where a head of any format may begin (each confirmed by that
// format's own head test), and each reader reads only from its format's
// heads on, as far as what they begin may reach. kEveryByte: every reader
// reads every byte, the plain way that the first must equal frame for frame.
enum class ScanPace : uint8_t { kWhereHeadsMayBegin, kEveryByte };

struct CarveHeads;

// The frames a scan holds before it gives them on as a part of its range:
// some 70 bytes a frame while they are scanned and saved, on each of up to
// min(8, cores) threads, however dense in frames the image is. Each part
// reads past its end as a range does (up to the longest frame): over an
// image of 75-byte frames on eight threads, parts of 32,768 frames held
// 75 MiB where these hold 100 MiB, and took 1.5 times as long.
constexpr size_t kFramesOfAPart = 1 << 16;

// Takes the findings of the next part of a range (the last one where
// `last`), in image order; false with `error` to stop the scan.
using FoundPart = std::function<bool(RangeFindings& part, bool last, std::string& error)>;

// Scans the heads in [begin, end) of `image`, in parts that each end at the
// first chunk's end where `partFrames` frames or more are found (a part is
// scanned as a range of its own, which finds what the whole range would),
// giving each part's findings to `take`; false with `error` when memory for a
// parser runs out or `take` fails. `heads`, where given, are the heads
// searched for (made once for the ranges of a carve, as asking the processor
// what it runs costs a ranges' worth of scanning on some systems); made here
// otherwise.
bool ScanRangeInParts(ImageSource& image, uint64_t begin, uint64_t end, ScanProgress& progress,
                      const FoundPart& take, std::string& error, ScanPace pace = ScanPace::kWhereHeadsMayBegin,
                      const CarveHeads* heads = nullptr, size_t partFrames = kFramesOfAPart);
// Adds the findings of a part of a range to those of the range, emptying it.
void Gather(RangeFindings& range, RangeFindings& part);

// The same, every finding of the range in `found` at once.
bool ScanRange(ImageSource& image, uint64_t begin, uint64_t end, ScanProgress& progress, RangeFindings& found,
               std::string& error, ScanPace pace = ScanPace::kWhereHeadsMayBegin,
               const CarveHeads* heads = nullptr);

// How far past its end a range reads.
uint64_t RangeReadsPast();

}  // namespace kelvara_carve
