// Millisecond recording times for the formats whose records carry less.
//
// DHAV and JFAV heads carry the second in their packed date and a 16-bit
// millisecond counter that wraps. Within one second of one channel a frame's
// milliseconds are the counter's advance since the first frame of that
// second; where the counter does not move (recorders that leave it 0), video
// frames are spaced by the frame rate, counted by their sequence numbers
// where they have them (so that a lost frame still takes its interval), and
// other frames take the time of the video frame before them.
//
// A recording rarely starts on the second: its first frames fall in the
// middle of their second. The counter's phase is learned where the date
// first changes second (the counter there stands at the second's start), and
// the first partial second is timed back from it: its frames move later by
// one shift, which the clock tells once it knows it.
//
// A lone frame dated far from its neighbours (a bad date with a valid
// checksum) would start a second of its own and spoil the counting of the
// second it interrupted: where the frames after it return to that second,
// its counting goes on as if the odd frame had not come.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "CivilTime.h"

namespace kelvara_tool {

class AvFrameClock {
public:
    // `frameRate` is that of the channel's last key frame, where known.
    // `sequence` is a video frame's sequence number, where known.
    CivilMillis Time(uint8_t channel, CivilMillis second, uint16_t counter, bool video,
                     std::optional<int32_t> frameRate, std::optional<uint32_t> sequence = std::nullopt);

    // Whether the channel's times are still those of its first second, which
    // may move once the second changes.
    bool InFirstSecond(uint8_t channel) const;

    // The channel whose first second the last `Time` call ended, and how far
    // (0 or more) that second's frames move later: told once per channel.
    struct FirstSecondShift {
        uint8_t channel;
        int64_t millis;
    };
    std::optional<FirstSecondShift> TakeFirstSecondShift();

private:
    // The counting within one second of the date.
    struct Second {
        CivilMillis second = 0;
        uint16_t firstCounter = 0;
        uint32_t videoInSecond = 0;             // video frames of this second before this one
        uint32_t frames = 0;                    // frames of this second so far
        std::optional<uint32_t> firstSequence;  // of the first video frame of this second
        int64_t lastVideoMillis = 0;
        int64_t lastAdvance = 0;  // of the counter, at the frame before, since the second's first frame
    };
    struct Channel : Second {
        int32_t frameRate = 25;
        bool firstSecond = true;  // still in the second the channel began in
        // The second that a step to another than the next second interrupted.
        std::optional<Second> interrupted;
    };
    // Frames of an odd second after which a return to the second it
    // interrupted still resumes that one.
    static constexpr uint32_t kOddFrames = 6;
    void ChangeSecond(uint8_t channel, Channel& c, CivilMillis second, uint16_t counter, bool video,
                      std::optional<uint32_t> sequence);
    // How far the first second moves once the frame with `counter` (and
    // `sequence`, for video) opens the next second.
    static int64_t ShiftAtFirstChange(const Channel& c, uint16_t counter, std::optional<uint32_t> sequence);

    std::map<uint8_t, Channel> channels_;
    std::optional<FirstSecondShift> shift_;
};

}  // namespace kelvara_tool
