/*
 * Works out a time for each frame by the rules of its stream type, adding millisecond detail to
 * whole seconds or counting frames and samples from zero. The counts carry over from call to call,
 * so frames must be passed once each and in recorded order.
 */
#include "RecordingClock.h"

#include <algorithm>

namespace kelvara_tool {

namespace {

int64_t MillisOfSamples(int64_t samples, int32_t rate) { return rate > 0 ? samples * 1000 / rate : 0; }

}  // namespace

std::optional<int64_t> RecordingClock::TimeOf(const FrameFacts& facts, const H264_FRAME_INFO& record,
                                              int32_t streamType, int64_t audioSamples) {
    if (!facts.described) return std::nullopt;
    if (facts.IsVideo() && facts.frameRate && *facts.frameRate > 0) frameRate_ = *facts.frameRate;
    switch (streamType) {
        case STREAM_TYPE_DHAV:
        case STREAM_TYPE_JFAV: return DhavFamilyTime(facts, record, audioSamples);
        case STREAM_TYPE_AVI: return AviTime(facts, audioSamples);
        default: return facts.time;
    }
}

std::optional<int64_t> RecordingClock::DhavFamilyTime(const FrameFacts& facts, const H264_FRAME_INFO& record,
                                                      int64_t audioSamples) {
    // Bytes 20 and 21 are read below, so a shorter head keeps its plain second. Dropped records
    // leave the counts alone.
    if (!facts.time || facts.dropped || record.nFrameLen < 24) return facts.time;
    const uint16_t counter = uint16_t(record.pFrame[20] | record.pFrame[21] << 8);
    if (second_ != facts.time) {
        second_ = facts.time;
        secondCounter_ = counter;
        videoInSecond_ = samplesInSecond_ = 0;
    }
    // A counter going from 65530 to 34 gives an advance of 40.
    const uint16_t advance = uint16_t(counter - secondCounter_);  // the counter wraps at 65536
    int64_t millis = advance;
    if (advance == 0 && facts.IsVideo()) millis = videoInSecond_ * 1000 / frameRate_;
    if (advance == 0 && facts.kind == FrameKind::Audio)
        millis = MillisOfSamples(samplesInSecond_, facts.sampleRate.value_or(0));
    if (facts.IsVideo()) ++videoInSecond_;
    if (facts.kind == FrameKind::Audio) samplesInSecond_ += audioSamples;
    // Capped so that a frame never runs into the following second.
    return *facts.time + std::min<int64_t>(millis, 999);
}

std::optional<int64_t> RecordingClock::AviTime(const FrameFacts& facts, int64_t audioSamples) {
    // Dropped video is counted as well: at 25 frames per second, the record after 50 others is at
    // 2000 ms.
    if (facts.IsVideo()) return videoRecords_++ * 1000 / frameRate_;
    if (facts.kind == FrameKind::Audio && !facts.dropped) {
        const int64_t at = MillisOfSamples(samples_, facts.sampleRate.value_or(0));
        samples_ += audioSamples;
        return at;
    }
    return std::nullopt;
}

}  // namespace kelvara_tool
