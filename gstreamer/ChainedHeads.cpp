#include "ChainedHeads.h"

#include <optional>
#include <vector>

#include "api/FrameReader.h"

namespace kelvara_gst {

namespace {

// Notes whether a kept frame begins where the kept frame before it ends.
class ChainWatch final : public NAVO_STREAM::ReadingObserver {
public:
    void OnFrame(const H264_FRAME_INFO& record, const NAVO_STREAM::FrameDetail& detail) override {
        if (detail.Dropped()) {
            lastEnd_.reset();
            return;
        }
        if (lastEnd_ && *lastEnd_ == detail.offset) chained_ = true;
        lastEnd_ = detail.offset + record.nFrameLen;
    }
    bool Chained() const { return chained_; }

private:
    std::optional<uint64_t> lastEnd_;
    bool chained_ = false;
};

// The start-code variants, which the parsers read with codes of their own.
constexpr int32_t kVariants[] = {0, 1};

}  // namespace

ChainedHeads FindChainedHeads(const uint8_t* data, size_t length) {
    if (length == 0 || length > UINT32_MAX) return {};
    for (int32_t variant : kVariants) {
        ChainWatch watch;
        // The complete reading keeps a frame only once the bytes behind it
        // are in hand; the input is not ended, so the last frame proves nothing.
        auto reader = NAVO_STREAM::FrameReader::Create({STREAM_TYPE_AUTO, variant, NAVO_STREAM::ReadingMode::kComplete},
                                                       watch);
        if (!reader) return {};
        std::vector<uint8_t> copy(data, data + length);  // the reader may write into its chunk
        if (reader->Feed(copy.data(), uint32_t(length), 0) != 0) continue;
        const int32_t type = reader->StreamType();
        if (watch.Chained() && type != STREAM_TYPE_AVI) return {type, variant};
    }
    return {};
}

}  // namespace kelvara_gst
