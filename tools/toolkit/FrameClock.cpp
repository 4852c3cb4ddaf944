#include "FrameClock.h"

#include <algorithm>

namespace kelvara_tool {

namespace {

// A counter that runs on by a second or more within one second of the date
// is not counting milliseconds of that second: the time stays inside it.
constexpr int64_t kLastMillisecond = 999;
constexpr int64_t kSecond = 1000;

}  // namespace

uint32_t AvFrameClock::VideoFramesBefore(const Channel& c, std::optional<uint32_t> sequence) {
    // By the sequence numbers where they run on plausibly (no more than a
    // second's frames), else counted.
    if (!sequence || !c.firstSequence) return c.videoInSecond;
    const uint32_t numbered = *sequence - *c.firstSequence;  // wraps
    return numbered >= c.videoInSecond && numbered <= uint32_t(c.frameRate) ? numbered : c.videoInSecond;
}

int64_t AvFrameClock::ShiftAtNextSecond(const Channel& c, uint16_t counter, std::optional<uint32_t> sequence) {
    // The counter's advance over the partial second is how much of that
    // second the recording saw; a counter that ran within the second but not
    // on into the next one tells nothing. Where the counter stands still, the
    // video frames of the second at the frame rate tell it, counted by their
    // sequence numbers where they run on plausibly.
    const int64_t advance = uint16_t(counter - c.firstCounter);
    int64_t seen = 0;
    if (advance > c.lastAdvance) {
        seen = advance;
    } else if (advance == 0 && c.lastAdvance == 0) {
        seen = int64_t(VideoFramesBefore(c, sequence)) * kSecond / c.frameRate;
    }
    return seen > 0 && seen < kSecond ? kSecond - seen : 0;
}

std::optional<uint64_t> AvFrameClock::PartialSecondOf(uint8_t channel) const {
    const auto found = channels_.find(channel);
    return found == channels_.end() ? std::nullopt : found->second.partial;
}

std::vector<AvFrameClock::PartialSecondShift> AvFrameClock::TakePartialSecondShifts() {
    std::vector<PartialSecondShift> told;
    told.swap(shifts_);
    return told;
}

void AvFrameClock::StartSecond(Channel& c, CivilMillis second, uint16_t counter, bool partial) {
    static_cast<Second&>(c) = Second{};
    c.second = second;
    if (partial) c.partial = ++partialSeconds_;
    c.firstCounter = counter;
}

void AvFrameClock::KeepTimes(Second& s) {
    if (s.partial) shifts_.push_back({*s.partial, 0});
    s.partial.reset();
}

void AvFrameClock::ChangeSecond(Channel& c, CivilMillis second, uint16_t counter, bool video,
                                std::optional<uint32_t> sequence) {
    if (c.interrupted && second == c.interrupted->second && c.frames <= kOddFrames) {
        // The odd second was a lone frame's: the second it broke goes on,
        // its video frames counted in it, so that where the counter stands
        // still the frames after them keep their places.
        const uint32_t oddVideo = c.videoInSecond;
        KeepTimes(c);
        static_cast<Second&>(c) = *c.interrupted;
        c.interrupted.reset();
        if (oddVideo > 0 && c.lastAdvance == 0) {
            c.videoInSecond += oddVideo;
            c.lastVideoMillis =
                std::min<int64_t>(int64_t(c.videoInSecond - 1) * kSecond / c.frameRate, kLastMillisecond);
        }
        return;
    }
    const bool next = second == c.second + kSecond;
    // Only the step to the next second shows where the second begins.
    if (c.partial && next) {
        shifts_.push_back({*c.partial, ShiftAtNextSecond(c, counter, video ? sequence : std::nullopt)});
        c.partial.reset();
    }
    if (c.interrupted) KeepTimes(*c.interrupted);
    c.interrupted.reset();
    // A second left for another than the next one may yet go on: a lone frame.
    if (!next) c.interrupted = static_cast<const Second&>(c);
    StartSecond(c, second, counter, !next);
}

CivilMillis AvFrameClock::Time(uint8_t channel, CivilMillis second, uint16_t counter, bool video,
                               std::optional<int32_t> frameRate, std::optional<uint32_t> sequence) {
    auto found = channels_.find(channel);
    const bool fresh = found == channels_.end();
    Channel& c = fresh ? channels_[channel] : found->second;
    if (frameRate && *frameRate > 0) c.frameRate = *frameRate;
    if (fresh)
        StartSecond(c, second, counter, true);
    else if (c.second != second)
        ChangeSecond(c, second, counter, video, sequence);
    ++c.frames;
    // Past a few frames the odd second is no lone frame's: the one it broke is over.
    if (c.interrupted && c.frames > kOddFrames) {
        KeepTimes(*c.interrupted);
        c.interrupted.reset();
    }
    if (video && sequence && !c.firstSequence) c.firstSequence = sequence;
    const uint32_t before = video ? VideoFramesBefore(c, sequence) : c.videoInSecond;
    const int64_t advance = uint16_t(counter - c.firstCounter);  // wraps at 65536
    c.lastAdvance = advance;
    int64_t millis;
    if (advance > 0)
        millis = advance < kLastMillisecond ? advance : kLastMillisecond;
    else if (video)
        millis = std::min<int64_t>(int64_t(before) * 1000 / c.frameRate, kLastMillisecond);
    else
        millis = c.lastVideoMillis;
    if (video) {
        c.videoInSecond = before + 1;
        c.lastVideoMillis = millis;
    }
    return second + millis;
}

}  // namespace kelvara_tool
