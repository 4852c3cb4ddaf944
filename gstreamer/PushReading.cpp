/*
 * Push counts the incoming bytes, then either cuts them into pieces for the reader or, while the
 * format is unknown, gathers them for OfferGathered, which tries overlapping windows. Frames come
 * back through Observer, which adds their facts and calls the listener. A failure to create the
 * reader or to get memory sets failed_, which stays set and turns later calls away.
 */
#include "PushReading.h"

#include <algorithm>
#include <new>

#include "StreamReader.h"

namespace kelvara_gst {

// The detection windows and the largest piece fed are the tool's own
// (StreamReader.h), so that both read a stream alike.
using kelvara_tool::kDetectOverlap;
using kelvara_tool::kDetectWindow;
using kelvara_tool::kLargestFeed;

class PushReading::Observer final : public NAVO_STREAM::ReadingObserver {
public:
    explicit Observer(Listener& listener) : listener_(listener) {}
    // The reader needs its observer when it is created, so the observer exists first and learns of
    // the reader afterwards, before any bytes are fed.
    void Attach(const NAVO_STREAM::FrameReader* reader) { reader_ = reader; }

    void OnFrame(const H264_FRAME_INFO& record, const NAVO_STREAM::FrameDetail& detail) override {
        const int32_t streamType = reader_->StreamType();
        listener_.OnFrame(describer_.Describe(record, detail, streamType), streamType);
    }
    void OnAviHeader(const NAVO_STREAM::AviFileFacts& header) override { describer_.TakeAviHeader(header); }
    void OnInputEndsInsideFrame(uint64_t offset, uint64_t bytes) override {
        listener_.OnInputEndsInsideFrame(offset, bytes);
    }

private:
    Listener& listener_;
    const NAVO_STREAM::FrameReader* reader_ = nullptr;
    kelvara_tool::FrameDescriber describer_;
};

PushReading::PushReading(Listener& listener, int32_t variant, uint64_t startOffset, int32_t streamType)
    : observer_(std::make_unique<Observer>(listener)), next_(startOffset), gatheredOffset_(startOffset) {
    reader_ = NAVO_STREAM::FrameReader::Create({streamType, variant, NAVO_STREAM::ReadingMode::kComplete}, *observer_);
    if (!reader_) {
        failed_ = true;
        return;
    }
    observer_->Attach(reader_.get());
    // A named format needs no detection.
    known_ = streamType != STREAM_TYPE_AUTO;
}

// Defined here, where Observer is a complete type, as unique_ptr needs. The reader is declared
// after the observer and so is destroyed before it.
PushReading::~PushReading() = default;

int32_t PushReading::StreamType() const { return reader_ ? reader_->StreamType() : STREAM_TYPE_AUTO; }

bool PushReading::Feed(const uint8_t* data, size_t length, uint64_t offset) {
    try {
        piece_.assign(data, data + length);
    } catch (const std::bad_alloc&) {
        failed_ = true;
        return false;
    }
    // While the format is being detected, a 0 from the reader means that it recognised the window.
    return reader_->Feed(piece_.data(), uint32_t(length), offset) == 0;
}

bool PushReading::Push(const uint8_t* data, size_t length) {
    if (failed_) return false;
    next_ += length;
    if (known_) {
        for (size_t at = 0; at < length && !failed_; at += kLargestFeed) {
            const size_t part = std::min(kLargestFeed, length - at);
            // next_ already includes this push: with 1,000 bytes before and 500 now it is 1,500,
            // and the first piece lies at 1,500 - 500 + 0 = 1,000.
            Feed(data + at, part, next_ - length + at);
        }
        return !failed_;
    }
    try {
        gathered_.insert(gathered_.end(), data, data + length);
    } catch (const std::bad_alloc&) {
        failed_ = true;
        return false;
    }
    return OfferGathered(false);
}

// Offers the gathered bytes window by window until the format is known; what
// follows the window that was recognised goes on as ordinary pieces.
bool PushReading::OfferGathered(bool ending) {
    while (!known_ && !failed_ && (gathered_.size() >= kDetectWindow || (ending && !gathered_.empty()))) {
        const size_t window = std::min(gathered_.size(), kDetectWindow);
        if (Feed(gathered_.data(), window, gatheredOffset_)) {
            known_ = true;
            std::vector<uint8_t> rest(gathered_.begin() + long(window), gathered_.end());
            const uint64_t restOffset = gatheredOffset_ + window;
            gathered_.clear();
            for (size_t at = 0; at < rest.size() && !failed_; at += kLargestFeed)
                Feed(rest.data() + at, std::min(kLargestFeed, rest.size() - at), restOffset + at);
            break;
        }
        if (window < kDetectWindow) {
            // The last bytes of the input, and nothing recognised in them.
            gathered_.clear();
            break;
        }
        // The tail of the window is kept, so that evidence cut by its edge lies whole in the next
        // one. With a window of 100 and an overlap of 20, bytes 0 to 99 would be followed by 80 to
        // 179.
        const size_t passed = window - kDetectOverlap;
        gathered_.erase(gathered_.begin(), gathered_.begin() + long(passed));
        gatheredOffset_ += passed;
    }
    return !failed_;
}

void PushReading::End() {
    if (failed_) return;
    // Gathered bytes have to reach the reader before it is told that the input is over.
    OfferGathered(true);
    reader_->EndOfInput();
}

}  // namespace kelvara_gst
