// The whole frames of an image, in image order, kept in a scratch file
// rather than in memory: an image of terabytes holds frames by the hundred
// million. Written once from start to end, then read back in stretches.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "CarvedFrame.h"

namespace kelvara_carve {

class FrameSpill {
public:
    FrameSpill() = default;
    FrameSpill(const FrameSpill&) = delete;
    FrameSpill& operator=(const FrameSpill&) = delete;
    // Closes and removes the file.
    ~FrameSpill();

    // Makes the file, hidden, in `folder` (empty: the system's folder for
    // temporary files), where the spills a stopped carve left are removed
    // first; false with `error`.
    bool Create(const std::string& folder, std::string& error);
    bool Append(const CarvedFrame& frame);
    // Ends the writing; false where a write failed (a full disk).
    bool Finish(std::string& error);
    uint64_t Count() const { return count_; }
    // Frames [first, first + into.size()) of those appended; false where the
    // file cannot be read.
    bool Read(uint64_t first, std::vector<CarvedFrame>& into) const;

private:
    std::string path_;
    std::FILE* file_ = nullptr;
    uint64_t count_ = 0;
    bool failed_ = false;
};

// Reads the frames [first, first + count) of a spill in order, a buffer at
// a time.
class SpillReader {
public:
    SpillReader(const FrameSpill& spill, uint64_t first, uint64_t count);
    // The next frame, or null at the end (or where the file cannot be read,
    // which `Failed` then tells).
    const CarvedFrame* Next();
    bool Failed() const { return failed_; }

private:
    const FrameSpill& spill_;
    uint64_t next_, end_;
    std::vector<CarvedFrame> buffer_;
    size_t at_ = 0;
    bool failed_ = false;
};

}  // namespace kelvara_carve
