// The recording time of every frame to the millisecond, on the recorder's own
// clock (milliseconds since 1970-01-01 of its calendar fields, no time zone).
//
// - DHAV and JFAV: the second from the head's packed date; the milliseconds
//   from the head's 16-bit millisecond counter (bytes 20-21, little-endian,
//   wrapping), as its advance since the first frame of that second. Where the
//   counter does not move, a video frame is placed by the frame rate (the n-th
//   video frame of the second at n frame intervals) and an audio frame by the
//   samples of the second before it.
// - Start-code: the time the library gives (key heads to the second, the
//   frames between them by its millisecond clock).
// - AVI: no recording time in the file; video records are counted at the
//   header's frame rate and audio by its samples, both from 0.
#pragma once

#include <cstdint>
#include <optional>

#include "../FrameFacts.h"

namespace kelvara_tool {

class RecordingClock {
public:
    // `audioSamples` is the sample count of an audio frame (0 for others).
    std::optional<int64_t> TimeOf(const FrameFacts& facts, const H264_FRAME_INFO& record, int32_t streamType,
                                  int64_t audioSamples);
    // Whether the times are calendar times (false for AVI's counted times).
    static bool HasCalendar(int32_t streamType) { return streamType != STREAM_TYPE_AVI; }

private:
    std::optional<int64_t> DhavFamilyTime(const FrameFacts& facts, const H264_FRAME_INFO& record, int64_t audioSamples);
    std::optional<int64_t> AviTime(const FrameFacts& facts, int64_t audioSamples);

    int32_t frameRate_ = 25;

    // DHAV and JFAV: the second being counted and what has passed in it.
    std::optional<int64_t> second_;
    uint16_t secondCounter_ = 0;
    int64_t videoInSecond_ = 0, samplesInSecond_ = 0;

    // AVI: what has passed since the start.
    int64_t videoRecords_ = 0, samples_ = 0;
};

}  // namespace kelvara_tool
