#include "ClockCheck.h"

#include <algorithm>
#include <cstdlib>

namespace kelvara_tool {

ClockCheck::Held ClockCheck::Keep(const FrameFacts& facts, int32_t streamType) {
    Held held;
    held.facts = facts;
    held.streamType = streamType;
    if (facts.payload != nullptr) {
        held.payload.assign(facts.payload, facts.payload + facts.dataLen);
        held.facts.payload = held.payload.data();
    }
    heldBytes_ += held.payload.size();
    return held;
}

void ClockCheck::HandOn(Held& held) {
    heldBytes_ -= held.payload.size();
    release_(held.facts, held.streamType);
}

ClockCheck::Clock& ClockCheck::ClockOf(const FrameFacts& f) {
    const int32_t key = f.channel ? *f.channel : -1;
    if (lastClock_ == nullptr || lastKey_ != key) {
        lastClock_ = &clocks_[key];
        lastKey_ = key;
    }
    return *lastClock_;
}

void ClockCheck::Take(const FrameFacts& facts, int32_t streamType, std::optional<uint64_t> partialSecond) {
    const bool waits = facts.time && partialSecond && unmoved_.count(*partialSecond) == 0;
    if (moving_.empty() && !waits) {
        bool pacing = false;
        const bool settled = Judge(facts, pacing);
        // The common case: nothing waits, and the frame goes on with its record's bytes.
        if (settled && judged_.empty()) {
            release_(facts, streamType);
            ++firstJudged_;
            return;
        }
        Held held = Keep(facts, streamType);
        held.pacing = pacing;
        Hold(std::move(held), settled);
        Relieve();
        return;
    }
    Held held = Keep(facts, streamType);
    if (waits) held.partialSecond = partialSecond;
    moving_.push_back(std::move(held));
    PassMoved();
    Relieve();
}

void ClockCheck::Relieve() {
    while (moving_.size() + judged_.size() > kHeldLimit || heldBytes_ > kHeldBytes) {
        // A date that never steps to the next second: the oldest partial
        // second stays as it is.
        const auto waiting =
            std::find_if(moving_.begin(), moving_.end(), [](const Held& h) { return h.partialSecond; });
        if (waiting != moving_.end()) {
            const uint64_t unmoved = *waiting->partialSecond;
            unmoved_.insert(unmoved);
            for (Held& h : moving_)
                if (h.partialSecond == unmoved) h.partialSecond.reset();
            PassMoved();
            continue;
        }
        // Doubts that no pacing frame decides (a channel whose video ended):
        // their times stand as stated.
        for (auto& [channel, clock] : clocks_) SettleDoubted(clock, std::nullopt);
        ReleaseSettled();
        return;
    }
}

void ClockCheck::MovePartialSecond(uint64_t partialSecond, int64_t millis) {
    if (unmoved_.count(partialSecond) > 0) return;
    for (Held& h : moving_) {
        if (h.partialSecond != partialSecond) continue;
        *h.facts.time += millis;
        h.partialSecond.reset();
    }
    PassMoved();
}

void ClockCheck::Finish() {
    for (Held& h : moving_) h.partialSecond.reset();
    PassMoved();
    for (auto& [channel, clock] : clocks_) SettleDoubted(clock, std::nullopt);
    ReleaseSettled();
}

void ClockCheck::PassMoved() {
    while (!moving_.empty() && !moving_.front().partialSecond) {
        Held held = std::move(moving_.front());
        moving_.pop_front();
        const bool settled = Judge(held.facts, held.pacing);
        if (settled && judged_.empty()) {
            HandOn(held);
            ++firstJudged_;
            continue;
        }
        Hold(std::move(held), settled);
    }
}

void ClockCheck::Hold(Held held, bool settled) {
    held.settled = settled;
    if (!settled) ClockOf(held.facts).doubted.push_back(firstJudged_ + judged_.size());
    judged_.push_back(std::move(held));
    ReleaseSettled();
}

bool ClockCheck::Judge(const FrameFacts& f, bool& pacing) {
    // Offsets from a file's start are counted, not stated: they cannot lie.
    if (!judge_ || !f.time || f.dropped || f.timeBase != TimeBase::Calendar) return true;
    Clock& clock = ClockOf(f);
    const bool video = f.IsVideo();
    if (video) {
        clock.video = true;
        if (f.frameRate && f.frameRate->Known())
            clock.interval = std::max<decltype(clock.interval)>(1, decltype(clock.interval)(f.frameRate->IntervalMillis()));
    }
    pacing = video || !clock.video;
    const CivilMillis t = *f.time;
    if (!clock.anchor) {
        if (pacing) clock.anchor = t;
        return true;
    }
    const int64_t expected = *clock.anchor + (clock.pacedSince + (pacing ? 1 : 0)) * clock.interval;
    const int64_t tolerance = kIntervals * clock.interval + (video ? 0 : kAudioLagMillis);
    bool onClock = std::llabs(t - expected) <= tolerance;
    if (!pacing) {
        // Audio that keeps its own distance from the video (the audio before
        // it as far off) is no lone frame; the first has nothing to agree with.
        onClock = onClock || !clock.lastOther || std::llabs(t - *clock.lastOther) <= tolerance;
        clock.lastOther = t;
    }
    if (onClock) {
        // Audio on the old clock settles itself alone: the video decides.
        if (!pacing) return true;
        if (!clock.doubted.empty()) SettleDoubted(clock, t);
        clock.anchor = t;
        clock.pacedSince = 0;
        return true;
    }
    if (!pacing) return false;
    ++clock.pacedSince;
    if (clock.doubted.empty()) return false;
    if (++clock.looks < kLooks) return false;
    // Three frames and none back on the old clock: the clock moved.
    SettleDoubted(clock, std::nullopt);
    clock.anchor = t;
    clock.pacedSince = 0;
    return true;
}

void ClockCheck::SettleDoubted(Clock& clock, std::optional<CivilMillis> backOnClock) {
    if (clock.doubted.empty()) return;
    if (backOnClock) {
        // Pacing frames spread evenly between the frames on the clock around
        // them; the others take the time of the pacing frame before them.
        int64_t pacing = 0;
        for (uint64_t serial : clock.doubted) pacing += Judged(serial).pacing ? 1 : 0;
        const CivilMillis from = *clock.anchor, span = *backOnClock - from;
        CivilMillis last = from;
        int64_t placed = 0;
        for (uint64_t serial : clock.doubted) {
            FrameFacts& f = Judged(serial).facts;
            if (Judged(serial).pacing) last = from + span * ++placed / (pacing + 1);
            f.badTime = f.time;
            f.time = last;
        }
    }
    for (uint64_t serial : clock.doubted) Judged(serial).settled = true;
    clock.doubted.clear();
    clock.looks = 0;
}

void ClockCheck::ReleaseSettled() {
    while (!judged_.empty() && judged_.front().settled) {
        HandOn(judged_.front());
        judged_.pop_front();
        ++firstJudged_;
    }
}

}  // namespace kelvara_tool
