/*
 * Builds the account of one input in a single pass and prints it as JSON or text. Add takes the
 * frames in stream order, because intervals, sequence breaks, time jumps and dropped runs all come
 * from comparing a frame with what came before it. Finish then stores the name and read result,
 * which both output methods use, so it belongs between the last Add and the first output. Record
 * counts come from Add and not from the read result, so frames filtered out earlier lower them but
 * not the bytes read.
 */
#include "Summary.h"

#include <cstdio>

namespace kelvara_tool {

namespace {

using Json = nlohmann::ordered_json;

// The pattern must hold exactly one conversion, for a long long; text beyond 63 characters is cut.
std::string Format(const char* pattern, long long a) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, a);
    return text;
}

Json TimeOrNull(const std::optional<CivilMillis>& t) { return t ? Json(FormatCivil(*t, true)) : Json(nullptr); }

std::string TimeOrDash(const std::optional<CivilMillis>& t) { return t ? FormatCivil(*t, true) : "-"; }

}  // namespace

const char* VideoCodecName(int32_t code) {
    switch (code) {
        case 2: return "H.264";
        case 4: return "H.265";
        default: return nullptr;
    }
}

void Summary::Add(const FrameFacts& f) {
    ++records_;
    ++byKind_[KindName(f.kind)];
    if (f.dropped) {
        ++dropped_;
        // Runs are joined by index: dropped records 7, 8 and 10 give the runs 7 to 8 and 10 to 10.
        // A new run takes the last known time as its time before, which is empty if no kept frame
        // has had one yet.
        if (!droppedRuns_.empty() && droppedRuns_.back().last + 1 == f.index)
            droppedRuns_.back().last = f.index;
        else
            droppedRuns_.push_back({f.index, f.index, lastTime_, std::nullopt});
        runWaiting_ = true;
        // Leaving here keeps dropped records out of the codec, size, interval, sequence and time
        // findings; they count only in the totals, by kind and in the runs.
        return;
    }
    if (f.IsVideo()) {
        if (f.encodeType) ++videoCodecs_[*f.encodeType];
        if (f.width && f.height) ++pictureSizes_[{*f.width, *f.height}];
        if (f.frameRate) ++frameRates_[*f.frameRate];
        if (f.kind == FrameKind::I) {
            if (lastKeyAt_) {
                const uint64_t interval = videoFrames_ - *lastKeyAt_;
                keyMin_ = keyMin_ ? std::min(*keyMin_, interval) : interval;
                keyMax_ = keyMax_ ? std::max(*keyMax_, interval) : interval;
                keySum_ += interval;
                ++keyIntervals_;
            }
            lastKeyAt_ = videoFrames_;
        }
        ++videoFrames_;
        NoteSequence(f);
    } else if (f.kind == FrameKind::Audio && f.encodeType) {
        // Channels, bits and rate are read without a test, so audio facts with an encode type must
        // carry all three.
        ++audio_[{*f.encodeType, *f.channels, *f.bitsPerSample, *f.sampleRate}];
    }
    NoteTime(f);
}

void Summary::NoteSequence(const FrameFacts& f) {
    if (!f.sequence) return;
    // The same number again, or the next one, continues the sequence.
    if (lastSequence_ && *f.sequence != *lastSequence_ && *f.sequence != uint32_t(*lastSequence_ + 1))
        sequenceBreaks_.push_back({f.index, *lastSequence_, *f.sequence});
    // Moves on even after a break, so one gap is reported once and counting resumes from the new
    // number.
    lastSequence_ = f.sequence;
}

void Summary::NoteTime(const FrameFacts& f) {
    if (!f.time) return;
    const CivilMillis t = *f.time;
    if (lastTime_) {
        const int64_t delta = t - *lastTime_;
        // Both directions count, and a difference of exactly the limit is not a jump. With a limit
        // of 2000 ms, a step of 2000 passes while 2001 or -2001 is noted.
        if (delta > jumpMillis_ || delta < -jumpMillis_) timeJumps_.push_back({f.index, *lastTime_, t});
    }
    // The flag is set only once a run exists, so back() is valid. Only the newest run is filled
    // in: if a second run starts before any kept frame brings a time, the earlier one keeps an
    // empty time after.
    if (runWaiting_) droppedRuns_.back().after = t;
    runWaiting_ = false;
    if (!firstTime_) firstTime_ = t;
    lastTime_ = t;
}

void Summary::Finish(const std::string& name, const ReadResult& result) {
    name_ = name;
    result_ = result;
}

Json Summary::ToJson() const {
    // The ordered JSON type keeps insertion order, so the order of these assignments is the order
    // of the keys in the output.
    Json out;
    out["file"] = name_;
    out["stream_type"] = result_.streamType;
    out["stream_type_name"] = StreamTypeName(result_.streamType);
    out["bytes_read"] = result_.bytesRead;
    out["records"] = records_;
    out["records_by_kind"] = Json::object();
    for (const auto& [kind, count] : byKind_) out["records_by_kind"][kind] = count;
    out["dropped"] = dropped_;
    // Starting from an explicit array makes an empty list print as [] and not as null.
    out["video_codecs"] = Json::array();
    for (const auto& [codec, count] : videoCodecs_) {
        Json entry{{"codec", codec}};
        // A codec number without a known name is still listed, just without the name key.
        if (const char* name = VideoCodecName(codec)) entry["name"] = name;
        entry["frames"] = count;
        out["video_codecs"].push_back(entry);
    }
    out["picture_sizes"] = Json::array();
    for (const auto& [size, count] : pictureSizes_)
        out["picture_sizes"].push_back({{"width", size.first}, {"height", size.second}, {"frames", count}});
    out["frame_rates"] = Json::array();
    for (const auto& [rate, count] : frameRates_) out["frame_rates"].push_back({{"frame_rate", rate}, {"frames", count}});
    if (keyIntervals_ > 0)
        out["key_frame_interval"] = {{"min", *keyMin_},
                                     {"mean", double(keySum_) / double(keyIntervals_)},
                                     {"max", *keyMax_}};
    else
        out["key_frame_interval"] = nullptr;
    out["audio"] = Json::array();
    for (const auto& [params, count] : audio_)
        out["audio"].push_back({{"codec", std::get<0>(params)},
                                {"channels", std::get<1>(params)},
                                {"bits_per_sample", std::get<2>(params)},
                                {"sample_rate", std::get<3>(params)},
                                {"frames", count}});
    out["first_time"] = TimeOrNull(firstTime_);
    out["last_time"] = TimeOrNull(lastTime_);
    // Both times are set by the same call, so testing the first covers the last. They are the
    // first and last in stream order, not the smallest and largest, so the span is negative if the
    // clock ends up behind its start.
    out["span_seconds"] = firstTime_ ? Json(double(*lastTime_ - *firstTime_) / 1000.0) : Json(nullptr);
    out["dropped_frames"] = Json::array();
    for (const DroppedRun& d : droppedRuns_)
        out["dropped_frames"].push_back({{"first_index", d.first},
                                         {"last_index", d.last},
                                         {"count", d.last - d.first + 1},
                                         {"time_before", TimeOrNull(d.before)},
                                         {"time_after", TimeOrNull(d.after)}});
    out["sequence_breaks"] = Json::array();
    for (const SequenceBreak& b : sequenceBreaks_)
        out["sequence_breaks"].push_back({{"index", b.index}, {"from", b.from}, {"to", b.to}});
    out["time_jumps"] = Json::array();
    for (const TimeJump& j : timeJumps_)
        out["time_jumps"].push_back({{"index", j.index},
                                     {"from", FormatCivil(j.from, true)},
                                     {"to", FormatCivil(j.to, true)},
                                     {"seconds", double(j.to - j.from) / 1000.0}});
    return out;
}

std::string Summary::ToText() const {
    std::string out = name_ + "\n";
    // Pads the label to 20 columns so that the values line up.
    auto line = [&out](const char* label, const std::string& value) {
        char head[32];
        std::snprintf(head, sizeof head, "  %-20s", label);
        out += head + value + "\n";
    };
    line("stream type", std::string(StreamTypeName(result_.streamType)) + Format(" (%lld)", result_.streamType));
    line("bytes read", std::to_string(result_.bytesRead));
    std::string kinds = std::to_string(records_);
    // Fixes the order of the kinds, which the map would sort by name. A kind missing from this
    // list would still be in the total but not in the breakdown.
    const char* order[] = {"I", "P", "B", "type-3", "audio", "data", "other", "unknown"};
    std::string parts;
    for (const char* kind : order) {
        const auto it = byKind_.find(kind);
        if (it == byKind_.end()) continue;
        parts += (parts.empty() ? "" : ", ") + std::to_string(it->second) + " " + kind;
    }
    line("records", parts.empty() ? kinds : kinds + " (" + parts + ")");
    line("dropped", std::to_string(dropped_));
    std::string codecs;
    for (const auto& [codec, count] : videoCodecs_) {
        const char* name = VideoCodecName(codec);
        codecs += (codecs.empty() ? "" : ", ") + std::to_string(codec) + (name ? std::string(" (") + name + ")" : "");
    }
    line("video codec", codecs.empty() ? "-" : codecs);
    std::string sizes;
    for (const auto& [size, count] : pictureSizes_)
        sizes += (sizes.empty() ? "" : ", ") + std::to_string(size.first) + "x" + std::to_string(size.second);
    line("picture size", sizes.empty() ? "-" : sizes);
    std::string rates;
    for (const auto& [rate, count] : frameRates_) rates += (rates.empty() ? "" : ", ") + std::to_string(rate);
    line("frame rate", rates.empty() ? "-" : rates);
    if (keyIntervals_ > 0) {
        char text[96];
        std::snprintf(text, sizeof text, "min %llu, mean %.1f, max %llu frames",
                      static_cast<unsigned long long>(*keyMin_), double(keySum_) / double(keyIntervals_),
                      static_cast<unsigned long long>(*keyMax_));
        line("key-frame interval", text);
    } else {
        line("key-frame interval", "-");
    }
    std::string audio;
    for (const auto& [p, count] : audio_) {
        char text[128];
        std::snprintf(text, sizeof text, "codec %d, %d channel%s, %d bits, %d Hz", std::get<0>(p), std::get<1>(p),
                      std::get<1>(p) == 1 ? "" : "s", std::get<2>(p), std::get<3>(p));
        audio += (audio.empty() ? "" : "; ") + std::string(text);
    }
    line("audio", audio.empty() ? "-" : audio);
    if (firstTime_)
        line("recording time", FormatCivil(*firstTime_, true) + " to " + FormatCivil(*lastTime_, true) + " (span " +
                                   FormatSeconds(*lastTime_ - *firstTime_) + " s)");
    else
        line("recording time", "-");
    // The all-clear line appears only when all three lists are empty; otherwise each finding gets
    // its own line below.
    if (droppedRuns_.empty() && sequenceBreaks_.empty() && timeJumps_.empty())
        line("integrity", "no dropped frames, sequence breaks or time jumps");
    for (const DroppedRun& d : droppedRuns_) {
        std::string where = "#" + std::to_string(d.first);
        // A run from 7 to 8 reads "#7 to #8 (2 records)", while a single record is just "#7".
        if (d.last != d.first)
            where += " to #" + std::to_string(d.last) + " (" + std::to_string(d.last - d.first + 1) + " records)";
        line("dropped frames", where + " between " + TimeOrDash(d.before) + " and " + TimeOrDash(d.after));
    }
    for (const SequenceBreak& b : sequenceBreaks_)
        line("sequence break",
             "#" + std::to_string(b.index) + ": " + std::to_string(b.from) + " then " + std::to_string(b.to));
    // The plus sign is added only for jumps forward in time.
    for (const TimeJump& j : timeJumps_)
        line("time jump", "#" + std::to_string(j.index) + ": " + FormatCivil(j.from, true) + " then " +
                              FormatCivil(j.to, true) + " (" + (j.to > j.from ? "+" : "") +
                              FormatSeconds(j.to - j.from) + " s)");
    return out;
}

}  // namespace kelvara_tool
