/*
 * Turns recording times into output times by subtracting the first time seen and adding a shift
 * that grows with each new run. Video and audio share both values, so a restart found in one
 * stream moves the other too.
 */
#include "Timeline.h"

#include <algorithm>

namespace kelvara_tool {

int64_t Timeline::OutputMillis(int64_t recordingMillis) {
    if (!origin_) origin_ = recordingMillis;
    return recordingMillis - *origin_ + shift_;
}

int64_t Timeline::PlaceVideo(int64_t recordingMillis, int64_t frameMillis) {
    int64_t at = OutputMillis(recordingMillis);
    if (lastVideo_ && at <= *lastVideo_) {
        const int64_t next = *lastVideo_ + frameMillis;
        // With the last frame at 1000, a 40 ms interval and at = 300, the shift grows by 740, so a
        // frame recorded 40 ms later lands at 1080.
        shift_ += next - at;
        at = next;
        ++newRuns_;
    }
    lastVideo_ = at;
    videoEnd_ = at + frameMillis;
    return at;
}

int64_t Timeline::PlaceAudio(int64_t recordingMillis, int64_t samples, int32_t rate) {
    const int64_t atMillis = OutputMillis(recordingMillis);
    const int64_t at = std::max<int64_t>(0, atMillis * rate / 1000);
    const int64_t tolerance = kAudioToleranceMillis * rate / 1000;
    int64_t placed = at;
    if (audioNext_) {
        placed = *audioNext_;
        if (at > *audioNext_ + tolerance) {
            placed = at;  // a gap
        } else if (at < *audioNext_ - tolerance - kAudioLagMillis * rate / 1000 && !videoLeads_) {
            shift_ += (*audioNext_ - at) * 1000 / rate;
            ++newRuns_;
        }
    }
    audioNext_ = placed + samples;
    return placed;
}

}  // namespace kelvara_tool
