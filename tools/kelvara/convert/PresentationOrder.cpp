/*
 * Gives pictures that arrive in decoding order their presentation and decoding times. Add collects
 * a group up to the next key frame, and FlushGroup sorts it by the parser's picture number and
 * hands the arrival times out in that order. The first group decides the mode: if nothing is shown
 * earlier than it arrived, later pictures go straight to the writer. Finish must be called to
 * release the last group.
 */
#include "PresentationOrder.h"

#include <algorithm>
#include <numeric>

namespace kelvara_tool {

namespace {

// A group longer than this is written as it stands, so that memory stays
// bounded whatever the key-frame interval.
constexpr size_t kLongestGroup = 600;

}  // namespace

PresentationOrder::PresentationOrder(AVCodecID codec, Writer writer) : writer_(std::move(writer)) {
    parser_ = av_parser_init(codec);
    context_ = avcodec_alloc_context3(nullptr);
    if (parser_ != nullptr) parser_->flags |= PARSER_FLAG_COMPLETE_FRAMES;
}

PresentationOrder::~PresentationOrder() {
    if (parser_ != nullptr) av_parser_close(parser_);
    avcodec_free_context(&context_);
}

// Without a parser every picture gets 0; the stable sort then keeps arrival order and the stream
// counts as in order.
int PresentationOrder::PictureOrderOf(const uint8_t* data, size_t size) {
    if (parser_ == nullptr || context_ == nullptr) return 0;
    scratch_.assign(data, data + size);
    scratch_.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);  // the parser reads a little past the end
    uint8_t* out = nullptr;
    int outSize = 0;
    av_parser_parse2(parser_, context_, &out, &outSize, scratch_.data(), int(size), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    return parser_->output_picture_number;
}

bool PresentationOrder::Add(const uint8_t* data, size_t size, int64_t time, bool key) {
    if (mode_ == Mode::InOrder) return writer_(data, size, time, time, key);
    if ((key && !group_.empty()) || group_.size() >= kLongestGroup) {
        if (!FlushGroup()) return false;
        // The flush may just have settled the mode, in which case this picture need not be held.
        if (mode_ == Mode::InOrder) return writer_(data, size, time, time, key);
    }
    group_.push_back({std::vector<uint8_t>(data, data + size), time, PictureOrderOf(data, size), key});
    return true;
}

bool PresentationOrder::FlushGroup() {
    const size_t n = group_.size();
    std::vector<size_t> byPicture(n);
    std::iota(byPicture.begin(), byPicture.end(), size_t(0));
    std::stable_sort(byPicture.begin(), byPicture.end(),
                     [&](size_t a, size_t b) { return group_[a].picture < group_[b].picture; });
    std::vector<int64_t> pts(n);
    // Arrival times 0, 40, 80, 120 with picture numbers 0, 3, 1, 2 become presentation times 0,
    // 120, 40, 80.
    for (size_t k = 0; k < n; ++k) pts[byPicture[k]] = group_[k].time;
    if (mode_ == Mode::Undecided) {
        int64_t delay = 0;
        // The delay is the furthest any picture is shown ahead of its arrival: 40 in that example,
        // giving decoding times -40, 0, 40, 80. It is fixed by the first group, so decoding times
        // keep the spacing of the arrivals.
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
