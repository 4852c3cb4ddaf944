// Places frames on the output's time line from their recording times.
//
// The first frame placed is at 0 and every later one at its recording time's
// distance from it, so a gap in the recording (a jump forward, frames dropped
// as damaged) stays a gap. A video frame recorded no later than the frame
// before it starts a new continuous run: it is placed one frame interval
// after that frame, and the frames after it keep their distances from it.
// Audio runs on by its sample count; a recording time more than the audio
// tolerance ahead of that count is a gap and moves the audio there. In a
// recording without video, audio that goes back in time by more than a
// second starts a new run the same way: without a moving millisecond
// counter an audio frame's recording time is that of the video frame before
// it, or the start of its second, so it may lag its sample count by up to a
// second without going back.
#pragma once

#include <cstdint>
#include <optional>

namespace kelvara_tool {

class Timeline {
public:
    explicit Timeline(bool videoLeads) : videoLeads_(videoLeads) {}

    // Output time in milliseconds of a video frame.
    int64_t PlaceVideo(int64_t recordingMillis, int64_t frameMillis);
    // Output time in samples (of `rate`) of an audio frame of `samples`.
    int64_t PlaceAudio(int64_t recordingMillis, int64_t samples, int32_t rate);

    // Runs started by a jump backward.
    int64_t NewRuns() const { return newRuns_; }
    // End of the last video frame placed, in milliseconds.
    std::optional<int64_t> VideoEnd() const { return videoEnd_; }

    static constexpr int64_t kAudioToleranceMillis = 200;
    static constexpr int64_t kAudioLagMillis = 1000;

private:
    int64_t OutputMillis(int64_t recordingMillis);

    bool videoLeads_;
    std::optional<int64_t> origin_;
    int64_t shift_ = 0;  // milliseconds added by the runs started so far
    std::optional<int64_t> lastVideo_, videoEnd_;
    std::optional<int64_t> audioNext_;  // in samples
    int64_t newRuns_ = 0;
};

}  // namespace kelvara_tool
