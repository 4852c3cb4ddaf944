#include "PresentationOrder.h"

#include <algorithm>
#include <numeric>

namespace kelvara_tool {

namespace {

// A group longer than this is written as it stands, so that memory stays
// bounded whatever the key-frame interval.
constexpr size_t kLongestGroup = 600;

}  // namespace

bool PresentationOrder::Add(const uint8_t* data, size_t size, int64_t time, bool key) {
    if (mode_ == Mode::InOrder) return writer_(data, size, time, time, key);
    if ((key && !group_.empty()) || group_.size() >= kLongestGroup) {
        if (!FlushGroup()) return false;
        if (mode_ == Mode::InOrder) return writer_(data, size, time, time, key);
    }
    group_.push_back({std::vector<uint8_t>(data, data + size), time, parser_.Parse(data, size).pictureOrder, key});
    return true;
}

bool PresentationOrder::FlushGroup() {
    const size_t n = group_.size();
    std::vector<size_t> byPicture(n);
    std::iota(byPicture.begin(), byPicture.end(), size_t(0));
    std::stable_sort(byPicture.begin(), byPicture.end(),
                     [&](size_t a, size_t b) { return group_[a].picture < group_[b].picture; });
    std::vector<int64_t> pts(n);
    for (size_t k = 0; k < n; ++k) pts[byPicture[k]] = group_[k].time;
    if (mode_ == Mode::Undecided) {
        int64_t delay = 0;
        for (size_t i = 0; i < n; ++i) delay = std::max(delay, group_[i].time - pts[i]);
        mode_ = delay > 0 ? Mode::Reorder : Mode::InOrder;
        decodeDelay_ = delay;
    }
    for (size_t i = 0; i < n; ++i) {
        const int64_t dts = group_[i].time - decodeDelay_;
        const Frame& f = group_[i];
        // A later group that reorders further than the first is shown no
        // earlier than it is decoded.
        if (!writer_(f.bytes.data(), f.bytes.size(), std::max(pts[i], dts), dts, f.key)) return false;
    }
    group_.clear();
    return true;
}

bool PresentationOrder::Finish() { return group_.empty() || FlushGroup(); }

}  // namespace kelvara_tool
