// What a carve has scanned so far, kept in a hidden file in its folder: the
// image's size, the length of its ranges, and the findings of each range
// scanned, appended a part at a time as the scan goes (a range dense in
// frames is scanned in several parts, each recorded as it ends). It holds the findings out of memory
// while the rest of the image is scanned, and lets a carve that was stopped
// (killed, a power cut) go on from the ranges it had scanned. A record cut
// short by the stop is told by its length and digest and scanned again.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "RangeScan.h"

namespace kelvara_carve {

// One part of a range's findings: its number in the range, and whether it is
// the range's last.
struct RangePart {
    uint32_t range = 0;
    uint32_t part = 0;
    bool last = true;
};

class CarveState {
public:
    CarveState() = default;
    CarveState(const CarveState&) = delete;
    CarveState& operator=(const CarveState&) = delete;
    ~CarveState();

    // Makes a new state at `path` for an image of `imageSize` bytes scanned in
    // ranges of `rangeLength`; false with `error`.
    bool Create(const std::string& path, uint64_t imageSize, uint64_t rangeLength, std::string& error);
    // Opens the state at `path` to go on with it: the ranges recorded whole
    // count as scanned, and `rangeLength` is the one it was begun with. False
    // with `error` where the file is not such a state or was begun for an
    // image of another size, or in the layout of another version.
    bool Resume(const std::string& path, uint64_t imageSize, uint64_t& rangeLength, std::string& error);
    // Whether Create or Resume failed because another carve holds the state:
    // the folder is that carve's while it writes there.
    bool HeldByAnother() const { return heldByAnother_; }

    // Whether every part of `range` is recorded.
    bool Scanned(uint32_t range) const;
    // The parts recorded of a range scanned.
    uint32_t Parts(uint32_t range) const;
    size_t ScannedCount() const;
    // The frames and the pieces of recordings that the ranges recorded had,
    // as the progress line counts them.
    uint64_t ScannedFrames() const;
    uint64_t ScannedPieces() const;
    // Records what a part of a range found, with its counts for the
    // progress line; a range's first part begins its records afresh (those
    // of a scan of it that was stopped are dropped). Safe to call from
    // several threads, each range's parts in their order from one.
    bool Save(const RangePart& part, const RangeFindings& found, uint64_t frames, uint64_t pieces, std::string& error);
    // The image's digest part way: the bytes read from the image's start
    // and the digest's state there. The last one recorded whole is kept.
    bool SaveDigest(uint64_t read, const std::string& digestState, std::string& error);
    bool SavedDigest(uint64_t& read, std::string& digestState) const;
    // The findings of one part of a range recorded; false with `error`
    // where it was not recorded or cannot be read.
    bool Load(uint32_t range, uint32_t part, RangeFindings& found, std::string& error);
    // Closes and removes the file, once the carve is written.
    void Remove();

private:
    struct Record {
        uint64_t at, length;
        uint64_t frames, pieces;
    };
    std::string path_;
    std::FILE* file_ = nullptr;
    uint64_t end_ = 0;
    bool Append(uint32_t range, uint32_t partWord, const std::string& payload, uint64_t frames, uint64_t pieces,
                Record& record, std::string& error);
    bool ReadPayload(const Record& record, std::string& payload) const;
    // Takes a part's record in; lock held.
    void Note(const RangePart& part, const Record& record);

    // By range and part.
    std::map<std::pair<uint32_t, uint32_t>, Record> records_;
    // The ranges whose last part is recorded, and their parts.
    std::map<uint32_t, uint32_t> scanned_;
    bool hasDigest_ = false;
    bool heldByAnother_ = false;
    Record digest_{};
    mutable std::mutex lock_;
};

}  // namespace kelvara_carve
