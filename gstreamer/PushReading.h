// A recording read from bytes that arrive in pieces of any size, as a
// GStreamer source pushes them: the engine's frame reader does the reading,
// the toolkit's describer gives every frame its facts and its time. While the
// format is not known yet the bytes are gathered into detection windows (the
// engine recognises a format only from evidence that lies in one chunk);
// from then on every piece goes to the reader as it comes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "FrameFacts.h"
#include "api/FrameReader.h"

namespace kelvara_gst {

using kelvara_tool::FrameFacts;

class PushReading {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // A frame and its facts, in stream order; the payload is valid during
        // the call only.
        virtual void OnFrame(const FrameFacts& facts, int32_t streamType) = 0;
        // The input ended inside a frame: its head's offset and the bytes of it
        // that came.
        virtual void OnInputEndsInsideFrame(uint64_t offset, uint64_t bytes) {
            (void)offset;
            (void)bytes;
        }
    };

    // Bytes pushed are counted from `startOffset` in the input; `streamType`
    // STREAM_TYPE_AUTO detects the format, STREAM_TYPE_STARTCODE names it.
    // `listener` must outlive the reading.
    PushReading(Listener& listener, int32_t variant, uint64_t startOffset = 0,
                int32_t streamType = STREAM_TYPE_AUTO);
    ~PushReading();
    PushReading(const PushReading&) = delete;
    PushReading& operator=(const PushReading&) = delete;

    // The next `length` bytes of the input; false when memory ran out.
    bool Push(const uint8_t* data, size_t length);
    // The input has ended: bytes still gathered are offered, and frames that
    // waited for the bytes behind them are decided on what came.
    void End();

    bool FormatKnown() const { return known_; }
    int32_t StreamType() const;
    // The offset that the next pushed byte has in the input.
    uint64_t NextOffset() const { return next_; }

private:
    class Observer;
    bool Feed(const uint8_t* data, size_t length, uint64_t offset);
    bool OfferGathered(bool ending);

    std::unique_ptr<Observer> observer_;
    std::unique_ptr<NAVO_STREAM::FrameReader> reader_;
    bool known_ = false;
    bool failed_ = false;
    uint64_t next_ = 0;
    // While the format is unknown: the bytes from gatheredOffset_ on.
    std::vector<uint8_t> gathered_;
    uint64_t gatheredOffset_ = 0;
    // The piece handed to the reader, which may write into it.
    std::vector<uint8_t> piece_;
};

}  // namespace kelvara_gst
