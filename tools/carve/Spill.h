// What a carve keeps out of memory while it works, in scratch files in its
// output folder: records of one fixed size, written once from start to end,
// then read back in stretches. An image of terabytes holds frames by the
// hundred million and pieces of recordings by the million.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "CarvedFrame.h"

namespace kelvara_carve {

// The file under one kind of spill's records.
class ScratchFile {
public:
    ScratchFile() = default;
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    // Closes and removes the file.
    ~ScratchFile();

    // Makes the file, hidden and named after `kind`, in `folder` (empty: the
    // system's folder for temporary files), where the spills of that kind a
    // stopped carve left are removed first; false with `error`.
    bool Create(const std::string& folder, const std::string& kind, std::string& error);
    bool Append(const void* record, size_t length);
    // Ends the writing; false where a write failed (a full disk).
    bool Finish(std::string& error);
    // `length` bytes at `at`; false where the file cannot be read.
    bool Read(uint64_t at, void* into, size_t length);
    // Writes `length` bytes at `at` (over what lies there, or past the end,
    // where the bytes between read as zeros); false where the write fails.
    bool WriteAt(uint64_t at, const void* from, size_t length);

private:
    std::string path_;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
    bool unwritten_ = false;  // records still in the stream's buffer
    // A read at an offset moves the file's position on Windows: the next
    // record is appended at the end all the same.
    bool readSinceWritten_ = false;
};

// Records of `Record`, in the order appended.
template <typename Record>
class Spill {
    static_assert(std::is_trivially_copyable_v<Record>, "records are written as they lie in memory");

public:
    bool Create(const std::string& folder, const std::string& kind, std::string& error) {
        return file_.Create(folder, kind, error);
    }
    // A write that fails is told by Finish.
    bool Append(const Record& record) {
        ++count_;
        return file_.Append(&record, sizeof record);
    }
    bool Finish(std::string& error) { return file_.Finish(error); }
    uint64_t Count() const { return count_; }
    // Records [first, first + into.size()); false where the file cannot be
    // read.
    bool Read(uint64_t first, std::vector<Record>& into) const {
        return first + into.size() <= count_ &&
               file_.Read(first * sizeof(Record), into.data(), into.size() * sizeof(Record));
    }

private:
    // Reading moves no state a reader of the records sees.
    mutable ScratchFile file_;
    uint64_t count_ = 0;
};

// Reads the records [first, first + count) of a spill in order, a buffer at a
// time.
template <typename Record>
class SpillReader {
public:
    SpillReader(const Spill<Record>& spill, uint64_t first, uint64_t count)
        : spill_(spill), next_(first), end_(first + count) {}
    // The next record, or null at the end (or where the file cannot be read,
    // which `Failed` then tells).
    const Record* Next() {
        if (at_ == buffer_.size()) {
            if (next_ >= end_ || failed_) return nullptr;
            // 2 MiB at a time.
            buffer_.resize(size_t(std::min<uint64_t>((2u << 20) / sizeof(Record), end_ - next_)));
            if (!spill_.Read(next_, buffer_)) {
                failed_ = true;
                buffer_.clear();
                return nullptr;
            }
            next_ += buffer_.size();
            at_ = 0;
        }
        return &buffer_[at_++];
    }
    bool Failed() const { return failed_; }

private:
    const Spill<Record>& spill_;
    uint64_t next_, end_;
    std::vector<Record> buffer_;
    size_t at_ = 0;
    bool failed_ = false;
};

// The whole frames of an image, in image order.
using FrameSpill = Spill<CarvedFrame>;

}  // namespace kelvara_carve
