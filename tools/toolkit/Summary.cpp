/*
 * Folds the facts of each frame into counters, maps and finding lists, and turns them into one
 * JSON document. Add takes the frames in stream order: a dropped record goes to NoteDropped and
 * stops there, while a kept one updates its channel's state through the other Note methods. Those
 * methods compare a frame with what the frames before it left behind, so the order of calls
 * decides the findings. Finish then stores what is known only once the reading has ended, and
 * Document derives spans, durations and the verdict from the gathered state without changing it.
 */
#include "Summary.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Codecs.h"

namespace kelvara_tool {

namespace {

using Json = nlohmann::ordered_json;

// Key in the channel map for frames that state no channel; Document leaves its entry out of the
// channel list.
constexpr int32_t kNoChannel = -1;

Json ChannelOrNull(const std::optional<int32_t>& channel) { return channel ? Json(*channel) : Json(nullptr); }

}  // namespace

// The end pointer rejects text without a number and text with anything after it, such as "5s". The
// range test is written negated so that NaN, which fails every comparison, is refused too.
// `seconds` stays untouched on failure.
bool ParseJumpSeconds(const std::string& text, double& seconds) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !(value >= 0 && value <= 1e9)) return false;
    seconds = value;
    return true;
}

std::string JumpSecondsRefusal(const std::string& text) {
    return "'" + text + "' is not a number of seconds from 0 to 1000000000";
}

// Document writes an unlisted count only when it is above zero, so a missing entry means that the
// list is complete.
uint64_t FindingCount(const Json& summary, const char* list) {
    const uint64_t listed = summary.contains(list) ? summary[list].size() : 0;
    const auto unlisted = summary.find("unlisted_findings");
    if (unlisted == summary.end() || !unlisted->contains(list)) return listed;
    return listed + (*unlisted)[list].get<uint64_t>();
}

// Rounded to whole milliseconds: 0.5 gives 500, while 0.0004 gives 0, which makes every change of
// time a jump.
Summary::Summary(double jumpSeconds) : jumpMillis_(int64_t(std::llround(jumpSeconds * 1000.0))) {}

// Dropped records count in the totals and by kind, but never reach the per-channel state, so they
// shift no key frame interval, sequence or time.
void Summary::Add(const FrameFacts& f) {
    ++records_;
    ++byKind_[int(f.kind)];
    if (f.channel) hasChannels_ = true;
    if (f.time) timeBase_ = f.timeBase;
    if (f.dropped) {
        NoteDropped(f);
        return;
    }
    Channel& channel = channels_[f.channel ? *f.channel : kNoChannel];
    ++channel.frames;
    if (f.IsVideo()) {
        if (f.encodeType) ++videoCodecs_[{*f.encodeType, f.codecName}];
        if (f.width && f.height) ++pictureSizes_[{*f.width, *f.height}];
        if (f.frameRate) ++frameRates_[*f.frameRate];
        if (f.kind == FrameKind::I) NoteKeyFrame(channel);
        codecFindings_.Add(f);
        ++channel.videoFrames;
        NoteSequence(f, channel);
    } else if (f.kind == FrameKind::Audio && f.encodeType) {
        // Only the codec is tested here, so audio facts that state a codec must also state
        // channels, sample bits and rate.
        ++audio_[{*f.encodeType, *f.channels, *f.bitsPerSample, *f.sampleRate, f.codecName}];
    }
    // The time taken from the neighbours goes on to NoteTime, so a wrong stated time is reported
    // here and does not count as a jump as well.
    if (f.badTime && f.time) badTimes_.Add({f.index, f.channel, *f.badTime, *f.time});
    NoteTime(f, channel);
}

// Groups dropped records by consecutive index: 7, 8 and 12 give one run from 7 to 8 and another at
// 12.
void Summary::NoteDropped(const FrameFacts& f) {
    ++dropped_;
    const std::string reason = f.dropReason ? f.dropReason : "unknown";
    ++dropsByReason_[reason];
    // A record dropped right after the last one lengthens its run.
    if (!lastDropped_ || *lastDropped_ + 1 != f.index)
        runListed_ = droppedRuns_.Add({f.index, f.index, f.offset, {}, lastAnyTime_, std::nullopt});
    lastDropped_ = f.index;
    runWaiting_ = runListed_;
    // Once the list is full, its last entry belongs to an earlier run, which this record must not
    // lengthen.
    if (!runListed_) return;
    droppedRuns_.LastListed().last = f.index;
    ++droppedRuns_.LastListed().reasons[reason];
}

// Measures the distance in kept video frames of the same channel, while minimum, maximum and sum
// cover all channels. Key frames with 0, 25 and 75 video frames before them give intervals of 25
// and 50, so the mean is 37.5. A channel's first key frame gives no interval.
void Summary::NoteKeyFrame(Channel& channel) {
    if (channel.lastKeyAt) {
        const uint64_t interval = channel.videoFrames - *channel.lastKeyAt;
        keyMin_ = keyMin_ ? std::min(*keyMin_, interval) : interval;
        keyMax_ = keyMax_ ? std::max(*keyMax_, interval) : interval;
        keySum_ += interval;
        ++keyIntervals_;
    }
    channel.lastKeyAt = channel.videoFrames;
}

void Summary::NoteSequence(const FrameFacts& f, Channel& channel) {
    if (!f.sequence) return;
    // The same number again, or the next one, continues the sequence.
    const std::optional<uint32_t> last = channel.lastSequence;
    // The cast makes the successor wrap, so 0 after 4294967295 is no break.
    if (last && *f.sequence != *last && *f.sequence != uint32_t(*last + 1))
        sequenceBreaks_.Add({f.index, f.channel, *last, *f.sequence});
    // Taken over after a break too, so 5, 8, 9 gives one finding, not two.
    channel.lastSequence = f.sequence;
}

void Summary::NoteTime(const FrameFacts& f, Channel& channel) {
    if (!f.time) return;
    const CivilMillis t = *f.time;
    bool jump = false;
    if (channel.lastTime) {
        // Measured against the frame before, not the start of the run, so steady progress never
        // adds up to a jump. A step of exactly the threshold, forwards or backwards, is still
        // continuous.
        const int64_t delta = t - *channel.lastTime;
        jump = delta > jumpMillis_ || delta < -jumpMillis_;
        if (jump) timeJumps_.Add({f.index, f.channel, *channel.lastTime, t});
    }
    // A jump ends a continuous run; the frame that jumps begins the next.
    if (jump || !channel.runEarliest) {
        // Closes the run that the jump ended; the first timed frame of a channel has none to
        // close.
        if (channel.runEarliest) channel.runsBeforeMillis += *channel.runLatest - *channel.runEarliest;
        ++channel.runs;
        channel.runEarliest = channel.runLatest = t;
    }
    // Times may step back within the threshold, so the earliest is not always the first.
    channel.runEarliest = std::min(*channel.runEarliest, t);
    // A run lasts to the end of its last video frame (audio may run on past
    // the pictures); a channel without pictures to its last frame.
    if (f.IsVideo() || channel.videoFrames == 0) channel.runLatest = std::max(*channel.runLatest, t);
    // These bounds ignore jumps and include audio, unlike those of the run.
    channel.earliest = channel.earliest ? std::min(*channel.earliest, t) : t;
    channel.latest = channel.latest ? std::max(*channel.latest, t) : t;
    channel.lastTime = t;
    if (runWaiting_) droppedRuns_.LastListed().after = t;
    runWaiting_ = false;
    // Kept across channels, as the time before the next run of dropped records.
    lastAnyTime_ = t;
}

void Summary::Finish(const std::string& name, const ReadResult& result, const std::optional<IncompleteTail>& tail,
                     std::optional<uint32_t> aviHandler) {
    name_ = name;
    result_ = result;
    tail_ = tail;
    aviHandler_ = aviHandler;
}

Json Summary::TimeOrNull(const std::optional<CivilMillis>& t) const {
    return t ? Json(FormatTimeOf(*t)) : Json(nullptr);
}

// Both times are set or both are empty, so callers need to test only one.
std::pair<std::optional<CivilMillis>, std::optional<CivilMillis>> Summary::Span() const {
    std::optional<CivilMillis> earliest, latest;
    for (const auto& [number, c] : channels_) {
        if (!c.earliest) continue;
        earliest = earliest ? std::min(*earliest, *c.earliest) : *c.earliest;
        latest = latest ? std::max(*latest, *c.latest) : *c.latest;
    }
    return {earliest, latest};
}

// Uses the rate that most video frames state; on a tie the first in map order wins. Without any
// rate the result is 0 and DurationMillis adds nothing for the last frames.
int64_t Summary::VideoFrameMillis() const {
    if (frameRates_.empty()) return 0;
    const auto common = std::max_element(frameRates_.begin(), frameRates_.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
    return common->first.IntervalMillis();
}

// A time marks where a frame starts, so each run gets one frame interval more. With 40 ms frames,
// runs of 0 to 9960 and 60000 to 64960 give 9960 + 4960 + 2 * 40 = 15000 ms. Channels are
// compared, not added up.
std::optional<int64_t> Summary::DurationMillis() const {
    const int64_t frame = VideoFrameMillis();
    std::optional<int64_t> longest;
    for (const auto& [number, c] : channels_) {
        if (!c.runEarliest) continue;
        const int64_t runs = c.runsBeforeMillis + (*c.runLatest - *c.runEarliest) + int64_t(c.runs) * frame;
        longest = longest ? std::max(*longest, runs) : runs;
    }
    return longest;
}

// Null means that there are findings. The empty recording is tested first, since it has no
// findings either and would otherwise pass as intact.
const char* Summary::Integrity() const {
    if (records_ == 0) return "no frames found";
    if (droppedRuns_.Count() == 0 && sequenceBreaks_.Count() == 0 && timeJumps_.Count() == 0 &&
        badTimes_.Count() == 0 && !tail_ && codecFindings_.Empty())
        return "no dropped frames, sequence breaks or time jumps";
    return nullptr;
}

// The JSON type keeps insertion order, so the order of these assignments is the order of the
// output.
Json Summary::Document() const {
    Json out;
    out["file"] = name_;
    out["stream_type"] = result_.streamType;
    out["stream_type_name"] = StreamTypeName(result_.streamType);
    out["bytes_read"] = result_.bytesRead;
    out["records"] = records_;
    out["records_by_kind"] = Json::object();
    for (int kind = 0; kind <= int(FrameKind::Unknown); ++kind)
        if (byKind_[kind] > 0) out["records_by_kind"][KindName(FrameKind(kind))] = byKind_[kind];
    out["dropped"] = dropped_;
    out["dropped_by_reason"] = Json::object();
    for (const auto& [reason, count] : dropsByReason_) out["dropped_by_reason"][reason] = count;
    out["video_codecs"] = Json::array();
    for (const auto& [codec, count] : videoCodecs_) {
        Json entry{{"codec", codec.first}};
        if (codec.second) entry["name"] = codec.second;
        if (aviHandler_) entry["handler"] = HandlerText(*aviHandler_);
        entry["frames"] = count;
        out["video_codecs"].push_back(entry);
    }
    out["picture_sizes"] = Json::array();
    for (const auto& [size, count] : pictureSizes_)
        out["picture_sizes"].push_back({{"width", size.first}, {"height", size.second}, {"frames", count}});
    out["frame_rates"] = Json::array();
    for (const auto& [rate, count] : frameRates_)
        out["frame_rates"].push_back({{"frame_rate", rate}, {"frames", count}});
    if (keyIntervals_ > 0)
        out["key_frame_interval"] = {
            {"min", *keyMin_}, {"mean", double(keySum_) / double(keyIntervals_)}, {"max", *keyMax_}};
    else
        out["key_frame_interval"] = nullptr;
    out["audio"] = Json::array();
    for (const auto& [p, count] : audio_) {
        Json entry{{"codec", std::get<0>(p)}};
        if (std::get<4>(p)) entry["name"] = std::get<4>(p);
        entry["channels"] = std::get<1>(p);
        entry["bits_per_sample"] = std::get<2>(p);
        entry["sample_rate"] = std::get<3>(p);
        entry["frames"] = count;
        out["audio"].push_back(entry);
    }
    out["channels"] = Json::array();
    if (hasChannels_)
        for (const auto& [number, c] : channels_) {
            // Frames without a channel can occur beside others that state one; they still count in
            // the span and duration.
            if (number == kNoChannel) continue;
            out["channels"].push_back({{"channel", number},
                                       {"frames", c.frames},
                                       {"video_frames", c.videoFrames},
                                       {"first_time", TimeOrNull(c.earliest)},
                                       {"last_time", TimeOrNull(c.latest)}});
        }
    out["time_base"] = timeBase_ == TimeBase::Calendar ? "recording clock" : "offset from start";
    const auto [first, last] = Span();
    out["first_time"] = TimeOrNull(first);
    out["last_time"] = TimeOrNull(last);
    // The span includes the gaps that jumps leave, which the duration below omits.
    out["span_seconds"] = first ? Json(double(*last - *first) / 1000.0) : Json(nullptr);
    const auto duration = DurationMillis();
    out["duration_seconds"] = duration ? Json(double(*duration) / 1000.0) : Json(nullptr);
    const char* integrity = Integrity();
    out["integrity"] = integrity ? integrity : "findings";
    out["dropped_frames"] = Json::array();
    for (const DroppedRun& d : droppedRuns_.Listed())
        out["dropped_frames"].push_back({{"first_index", d.first},
                                         {"last_index", d.last},
                                         {"count", d.last - d.first + 1},
                                         {"offset", d.offset ? Json(*d.offset) : Json(nullptr)},
                                         {"reasons", d.reasons},
                                         {"time_before", TimeOrNull(d.before)},
                                         {"time_after", TimeOrNull(d.after)}});
    out["sequence_breaks"] = Json::array();
    for (const SequenceBreak& b : sequenceBreaks_.Listed())
        out["sequence_breaks"].push_back(
            {{"index", b.index}, {"channel", ChannelOrNull(b.channel)}, {"from", b.from}, {"to", b.to}});
    out["time_jumps"] = Json::array();
    for (const TimeJump& j : timeJumps_.Listed())
        out["time_jumps"].push_back({{"index", j.index},
                                     {"channel", ChannelOrNull(j.channel)},
                                     {"from", FormatTimeOf(j.from)},
                                     {"to", FormatTimeOf(j.to)},
                                     {"seconds", double(j.to - j.from) / 1000.0}});
    out["codec_disagreements"] = codecFindings_.Document(hasChannels_);
    out["bad_times"] = Json::array();
    for (const BadTime& b : badTimes_.Listed())
        out["bad_times"].push_back({{"index", b.index},
                                    {"channel", ChannelOrNull(b.channel)},
                                    {"stated_time", FormatTimeOf(b.stated)},
                                    {"time", FormatTimeOf(b.time)}});
    out["incomplete_tail"] = tail_ ? Json{{"offset", tail_->offset}, {"bytes", tail_->bytes}} : Json(nullptr);
    // Findings past the first of each kind are counted, not listed.
    out["unlisted_findings"] = Json::object();
    // The names must match the keys of the arrays above, because FindingCount looks up both under
    // one name.
    const std::pair<const char*, uint64_t> unlisted[] = {{"dropped_frames", droppedRuns_.Unlisted()},
                                                         {"sequence_breaks", sequenceBreaks_.Unlisted()},
                                                         {"time_jumps", timeJumps_.Unlisted()},
                                                         {"bad_times", badTimes_.Unlisted()}};
    for (const auto& [list, count] : unlisted)
        if (count > 0) out["unlisted_findings"][list] = count;
    return out;
}

}  // namespace kelvara_tool
