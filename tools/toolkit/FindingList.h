// The findings of one kind that a summary lists: the first kListed of them,
// and the count of all. A hostile recording can make a finding of every
// frame (a clock that jumps at each one); the list stays bounded while the
// count tells how many there were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvara_tool {

template <typename Finding>
class FindingList {
public:
    static constexpr size_t kListed = 10000;

    // Counts `finding` and lists it while the list has room; true where it
    // was listed.
    bool Add(const Finding& finding) {
        ++count_;
        if (listed_.size() >= kListed) return false;
        listed_.push_back(finding);
        return true;
    }
    const std::vector<Finding>& Listed() const { return listed_; }
    Finding& LastListed() { return listed_.back(); }
    uint64_t Count() const { return count_; }
    uint64_t Unlisted() const { return count_ - listed_.size(); }

private:
    std::vector<Finding> listed_;
    uint64_t count_ = 0;
};

}  // namespace kelvara_tool
