// Buffer times from the recording's own clock: the first frame at 0 and
// every later one at its distance from it, so that a gap in the recording
// stays a gap. A camera whose clock goes back by more than a jump, or starts
// before the first frame, goes on from where its frames stood: buffer times
// never go below 0 nor back by a jump.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "CivilTime.h"

namespace kelvara_gst {

class BufferClock {
public:
    explicit BufferClock(int64_t jumpMillis) : jumpMillis_(jumpMillis) {}

    // Milliseconds on the buffers' time line of a frame of `channel`
    // recorded at `time`.
    int64_t Place(int32_t channel, kelvara_tool::CivilMillis time);
    // Where a frame of `channel` recorded at `time` would stand, as far as the
    // frames placed so far tell.
    int64_t Placed(int32_t channel, kelvara_tool::CivilMillis time) const;
    // The recording time of `channel` that the buffers' `millis` stand for.
    kelvara_tool::CivilMillis RecordingTime(int32_t channel, int64_t millis) const;
    bool Started() const { return origin_.has_value(); }
    // After a seek the frames go on from elsewhere: no earlier frame is the
    // one before them.
    void ForgetLast();

private:
    struct Camera {
        int64_t shift = 0;
        std::optional<int64_t> last;
    };
    int64_t jumpMillis_;
    std::optional<kelvara_tool::CivilMillis> origin_;
    std::map<int32_t, Camera> cameras_;
};

}  // namespace kelvara_gst
