#include "JoinedReading.h"

#include "Messages.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <string_view>
#include <unordered_set>

namespace kelvara_tool {

namespace {

// How many frames of the inputs read before are remembered to find the same
// frames again: a quarter of an hour of four cameras at 25 frames a second
// with their audio, in a few MiB.
constexpr size_t kRememberedFrames = 200000;

// The frames handed on so far, by what makes two of them the same.
class FrameMemory {
public:
    // True where an earlier input handed on the same frame.
    bool SeenBefore(uint64_t key) const { return earlier_.count(key) != 0; }
    void Note(uint64_t key) {
        current_.push_back(key);
        if (current_.size() > kRememberedFrames) current_.pop_front();
    }
    // The frames of the input just read become those of earlier inputs.
    void NextInput() {
        for (uint64_t key : current_) {
            if (earlier_.insert(key).second) order_.push_back(key);
            if (order_.size() > kRememberedFrames) {
                earlier_.erase(order_.front());
                order_.pop_front();
            }
        }
        current_.clear();
    }

private:
    std::unordered_set<uint64_t> earlier_;
    std::deque<uint64_t> order_;
    std::deque<uint64_t> current_;  // the last frames of the input being read
};

uint64_t Mix(uint64_t seed, uint64_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
    return seed;
}

// What makes a kept frame the same frame in two inputs; none for a frame
// without payload.
std::optional<uint64_t> SameFrameKey(const FrameFacts& f) {
    if (f.dropped || f.payload == nullptr || f.dataLen == 0) return std::nullopt;
    uint64_t key = std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(f.payload), f.dataLen));
    key = Mix(key, uint64_t(int64_t(ChannelOf(f).value_or(-1))));
    key = Mix(key, uint64_t(f.kind));
    key = Mix(key, f.sequence ? uint64_t(*f.sequence) + 1 : 0);
    key = Mix(key, f.time ? uint64_t(*f.time) : 0);
    return Mix(key, f.dataLen);
}

// The earliest first time of the inputs from `from` on; none where one of
// them has none (its frames may lie anywhere) or there are none.
std::optional<CivilMillis> EarliestFirstTime(const std::vector<InputGlance>& order, size_t from) {
    std::optional<CivilMillis> earliest;
    for (size_t i = from; i < order.size(); ++i) {
        if (!order[i].firstTime) return std::nullopt;
        earliest = std::min(earliest.value_or(*order[i].firstTime), *order[i].firstTime);
    }
    return earliest;
}

}  // namespace

bool JoinedResult::AnyFailed() const {
    for (const JoinedPart& part : parts)
        if (!part.ok) return true;
    return false;
}

ReadResult JoinedResult::Read() const {
    ReadResult all;
    bool first = true;
    for (const JoinedPart& part : parts) {
        if (!part.ok) continue;
        if (first) all.streamType = part.recording.read.streamType;
        first = false;
        all.bytesRead += part.recording.read.bytesRead;
        all.records += part.recording.read.records;
    }
    return all;
}

JoinedResult ReadJoined(const JoinPlan& plan, const RecordingOptions& options, const JoinedSink& sink) {
    JoinedResult joined;
    // The channel options are judged over the whole set.
    RecordingOptions each = options;
    each.channel.reset();
    each.oneCamera = false;
    FrameMemory memory;
    std::optional<int32_t> onlyChannel;
    bool severalCameras = false;
    uint64_t nextIndex = 0;
    // The latest time the inputs read so far reached: a frame after it cannot
    // be one of theirs.
    std::optional<CivilMillis> earlierLatest;
    for (size_t index = 0; index < plan.order.size(); ++index) {
        joined.parts.emplace_back();
        JoinedPart& part = joined.parts.back();
        part.name = plan.order[index].name;
        part.firstIndex = nextIndex;
        // A frame before the first time of every input still to be read
        // cannot be one of theirs. Not the next input's alone: an input that
        // carries on another's numbering is read right after it, ahead of
        // inputs that begin earlier (the same export given twice).
        const bool hasNext = index + 1 < plan.order.size();
        const std::optional<CivilMillis> nextFirst = EarliestFirstTime(plan.order, index + 1);
        std::optional<CivilMillis> latestHere;
        auto relay = [&](const FrameFacts& f, int32_t streamType) {
            // Only the frames that may lie in an overlap are looked at: a frame
            // without a time may lie anywhere.
            const bool mayRepeatEarlier = index > 0 && (!f.time || !earlierLatest || *f.time <= *earlierLatest);
            const bool mayRepeatLater = hasNext && (!f.time || !nextFirst || *f.time >= *nextFirst);
            if (f.time) latestHere = std::max(latestHere.value_or(*f.time), *f.time);
            const std::optional<uint64_t> key = mayRepeatEarlier || mayRepeatLater ? SameFrameKey(f) : std::nullopt;
            if (key && mayRepeatEarlier && memory.SeenBefore(*key)) {
                ++part.duplicates;  // neither handed on nor numbered
                return;
            }
            if (key && mayRepeatLater) memory.Note(*key);
            ++part.records;
            const uint64_t setIndex = nextIndex++;
            const std::optional<int32_t> channel = ChannelOf(f);
            if (channel) joined.channels.insert(*channel);
            if (options.channel && channel != options.channel) return;
            if (!options.channel && options.oneCamera && channel) {
                if (!onlyChannel) onlyChannel = channel;
                if (*onlyChannel != *channel) severalCameras = true;
            }
            if (severalCameras) return;  // read on only to name every channel
            if (f.time && !f.dropped) {
                if (!part.firstTime) part.firstTime = f.time;
                part.lastTime = f.time;
            }
            FrameFacts numbered = f;
            numbered.index = setIndex;
            sink(numbered, streamType, index);
        };
        part.ok = ReadRecording(part.name, each, relay, part.recording, part.error);
        if (latestHere) earlierLatest = std::max(earlierLatest.value_or(*latestHere), *latestHere);
        memory.NextInput();
        if (!part.ok && FailureExitStatus(part.recording) == kExitUsage) {
            joined.refusal = InputLabel(part.name) + ": " + part.error;
            return joined;
        }
    }
    const std::string what = plan.order.size() == 1 ? InputLabel(plan.order.front().name) : "the inputs";
    if (severalCameras)
        joined.refusal = what + ": " + SeveralCamerasRefusal(joined.channels);
    else if (options.channel && !joined.channels.empty() && joined.channels.count(*options.channel) == 0)
        joined.refusal = what + ": " + MissingChannelRefusal(*options.channel, joined.channels);
    return joined;
}

nlohmann::ordered_json PartsDocument(const JoinPlan& plan, const JoinedResult& joined, TimeBase base) {
    auto timeOrNull = [base](const std::optional<CivilMillis>& t) -> nlohmann::ordered_json {
        if (!t) return nullptr;
        return FormatTime(*t, base);
    };
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const JoinedPart& part : joined.parts) {
        nlohmann::ordered_json file;
        file["file"] = part.name;
        if (!part.ok) {
            file["error"] = part.error;
            files.push_back(file);
            continue;
        }
        file["first_index"] = part.firstIndex;
        file["last_index"] = part.records > 0 ? part.firstIndex + part.records - 1 : part.firstIndex;
        file["records"] = part.records;
        file["duplicates"] = part.duplicates;
        file["first_time"] = timeOrNull(part.firstTime);
        file["last_time"] = timeOrNull(part.lastTime);
        file["bytes_read"] = part.recording.read.bytesRead;
        if (part.recording.inputDigest) file["sha256"] = *part.recording.inputDigest;
        if (part.recording.tail)
            file["incomplete_tail"] = {{"offset", part.recording.tail->offset}, {"bytes", part.recording.tail->bytes}};
        files.push_back(file);
    }
    for (const InputGlance& left : plan.left) files.push_back({{"file", left.name}, {"error", left.error}});
    return files;
}

}  // namespace kelvara_tool
