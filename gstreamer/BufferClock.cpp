/*
 * Places frames by one origin shared by the cameras plus a shift per camera, which Place adjusts
 * and the two const lookups apply or undo.
 */
#include "BufferClock.h"

namespace kelvara_gst {

int64_t BufferClock::Place(int32_t channel, kelvara_tool::CivilMillis time) {
    if (!origin_) origin_ = time;
    Camera& camera = cameras_[channel];
    int64_t placed = time - *origin_ + camera.shift;
    // With a jump of 3000, last at 10000 and placed at 4000, the shift grows by 6000, so later
    // frames keep their spacing.
    if (camera.last && placed < *camera.last - jumpMillis_) {
        camera.shift += *camera.last - placed;
        placed = *camera.last;
    }
    if (placed < 0) {
        camera.shift -= placed;
        placed = 0;
    }
    camera.last = placed;
    return placed;
}

int64_t BufferClock::Placed(int32_t channel, kelvara_tool::CivilMillis time) const {
    const auto camera = cameras_.find(channel);
    const int64_t shift = camera == cameras_.end() ? 0 : camera->second.shift;
    return time - origin_.value_or(time) + shift;
}

kelvara_tool::CivilMillis BufferClock::RecordingTime(int32_t channel, int64_t millis) const {
    const auto camera = cameras_.find(channel);
    const int64_t shift = camera == cameras_.end() ? 0 : camera->second.shift;
    return millis + origin_.value_or(0) - shift;
}

// The origin and shifts stay, so Placed and RecordingTime answer as before.
void BufferClock::ForgetLast() {
    for (auto& [channel, camera] : cameras_) camera.last.reset();
}

}  // namespace kelvara_gst
