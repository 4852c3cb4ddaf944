// Holds frames back, in a small look-ahead, while their recording time is in
// doubt, and hands them on in stream order once it is settled.
//
// Two doubts hold a frame:
// - A partial second (the channel's first, or one a clock set or a joined
//   recording began): its times move later once the clock has learned its
//   phase at the step to the next second (FrameClock.h).
// - A clock that disagrees: a frame more than three frame intervals off its
//   channel's clock waits for the next frames of the channel. If one of the
//   next three frames that pace the clock (video, or audio in a channel
//   without video) is back on the old clock, the frames that were off are
//   bad times, timed from the frames around them; otherwise the clock moved
//   and every time stands as the heads state it. So a frame is held back by
//   at most three pacing frames of its channel. Audio is off only where it is
//   off the audio before it as well: audio that keeps its own distance from
//   the video is its own clock.
//
// A held frame keeps a copy of its payload, since a record's bytes live only
// during the call that tells it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "FrameFacts.h"

namespace kelvara_tool {

class ClockCheck {
public:
    using Release = std::function<void(const FrameFacts& facts, int32_t streamType)>;
    // `judge` false: no frame is doubted, as where only key frames are read
    // (the frames between them missing, a lone frame cannot be told from a
    // gap); partial seconds still move.
    explicit ClockCheck(Release release, bool judge = true) : release_(std::move(release)), judge_(judge) {}

    // `partialSecond`: the time belongs to that partial second and waits for
    // `MovePartialSecond` (or the end).
    void Take(const FrameFacts& facts, int32_t streamType, std::optional<uint64_t> partialSecond);
    // The partial second is later by `millis` than its frames say.
    void MovePartialSecond(uint64_t partialSecond, int64_t millis);
    // The input ended: every held frame goes on, its time as it stands.
    void Finish();

    // Frames more than this many frame intervals off their channel's clock are in doubt.
    static constexpr int64_t kIntervals = 3;
    // The pacing frames that a doubt waits for at most.
    static constexpr int kLooks = 3;
    // Audio without a moving millisecond counter takes the time of the video
    // frame before it or the start of its second: it may lag by a second.
    static constexpr int64_t kAudioLagMillis = 1000;

private:
    struct Held {
        FrameFacts facts;
        int32_t streamType = 0;
        std::vector<uint8_t> payload;           // the copy `facts.payload` points into, once held
        std::optional<uint64_t> partialSecond;  // that it waits for
        bool pacing = false;                    // it paces its channel's clock
        bool settled = false;
    };
    // What the check knows of one channel's clock.
    struct Clock {
        std::optional<CivilMillis> anchor;  // the last pacing frame on the clock
        int64_t pacedSince = 0;             // pacing frames since the anchor
        int64_t interval = 40;              // of the video frames, in ms
        bool video = false;
        std::optional<CivilMillis> lastOther;  // as stated, of the last frame that does not pace the clock
        std::vector<uint64_t> doubted;         // serial numbers of the held frames off the clock
        int looks = 0;                         // pacing frames seen since the first doubt
    };

    // A copy of the frame that owns its payload, so that it outlives its record.
    Held Keep(const FrameFacts& facts, int32_t streamType);
    // Hands a held frame on.
    void HandOn(Held& held);
    // Lets frames go, their times as they stand, where more are held than
    // the limits allow.
    void Relieve();
    Clock& ClockOf(const FrameFacts& f);
    // Whether a frame whose time is final is settled at once (and whether it
    // paces its clock); settles the earlier frames of its channel that it decides.
    bool Judge(const FrameFacts& f, bool& pacing);
    // Keeps a judged frame until it and the frames before it are settled.
    void Hold(Held held, bool settled);
    Held& Judged(uint64_t serial) { return judged_[size_t(serial - firstJudged_)]; }
    // The doubted frames of `clock`: timed from the frames around them where
    // the clock came back to `backOnClock`, else as they stand.
    void SettleDoubted(Clock& clock, std::optional<CivilMillis> backOnClock);
    void PassMoved();
    void ReleaseSettled();

    // Frames and payload bytes held at most: past them the oldest partial
    // second is taken as it stands, or else every open doubt.
    static constexpr size_t kHeldLimit = 1000;
    static constexpr size_t kHeldBytes = size_t(32) << 20;

    Release release_;
    bool judge_;
    std::map<int32_t, Clock> clocks_;  // by channel; -1 for a format without channels
    // The clock of the last channel asked for: consecutive frames mostly share it.
    Clock* lastClock_ = nullptr;
    int32_t lastKey_ = 0;
    std::set<uint64_t> unmoved_;  // partial seconds taken as they stand
    // Frames waiting for their partial second to move, then frames waiting for
    // their judgement, each in stream order.
    std::deque<Held> moving_, judged_;
    uint64_t firstJudged_ = 0;  // serial number of judged_.front()
    size_t heldBytes_ = 0;      // payload bytes of the held frames
};

}  // namespace kelvara_tool
