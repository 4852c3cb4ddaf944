#include "JoinPlan.h"

#include "Messages.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace kelvara_tool {

namespace {

// How much of each end of an input a glance reads: enough for some seconds
// of any recording, however many cameras it interleaves.
constexpr uint64_t kGlanceBytes = 4 * 1024 * 1024;

void NoteFrame(InputGlance& glance, const FrameFacts& f) {
    if (f.dropped || !f.described) return;
    glance.timeBase = f.timeBase;
    ChannelGlance& c = glance.channels[ChannelOf(f).value_or(0)];
    if (f.time) {
        if (!c.firstTime) c.firstTime = f.time;
        c.lastTime = f.time;
        if (!glance.firstTime || *f.time < *glance.firstTime) glance.firstTime = f.time;
    }
    if (f.IsVideo() && f.sequence) {
        if (!c.firstSequence) c.firstSequence = f.sequence;
        c.lastSequence = f.sequence;
    }
    // The codec a camera's pictures hold, which the header may not name:
    // it is what the output carries.
    if (f.kind == FrameKind::I && f.encodeType && !c.videoCodec) {
        c.videoCodec = f.encodeType;
        c.videoHeld = f.heldCodec != VideoCodec::Unknown ? f.heldCodec : VideoCodecOfNumber(*f.encodeType);
        c.videoName = f.codecName;
    }
    if (f.kind == FrameKind::Audio && f.encodeType && !c.audioCodec) {
        c.audioCodec = f.encodeType;
        c.audioName = f.codecName;
    }
}

// Reads the bytes of `name` from `start` on, `limit` of them at most.
bool GlanceRange(const std::string& name, RecordingOptions options, uint64_t start, std::optional<uint64_t> limit,
                 InputGlance& glance, std::string& error) {
    options.read.startOffset = start;
    options.read.byteLimit = limit;
    options.read.progress = false;
    Recording recording;
    const bool read = ReadRecording(
        name, options, [&glance](const FrameFacts& f, int32_t) { NoteFrame(glance, f); }, recording, error);
    if (read) glance.streamType = recording.read.streamType;
    return read;
}

std::string ShownNumber(int32_t codec, const char* name) {
    return name != nullptr ? std::string(name) : "codec " + std::to_string(codec);
}

// The first input of `order` whose video (or audio) codec for a channel
// differs from an earlier one's, as a refusal; `only` limits it to one
// channel.
std::string CodecMismatch(const std::vector<InputGlance>& order, bool video, std::optional<int32_t> only) {
    std::map<int32_t, const InputGlance*> first;
    for (const InputGlance& input : order)
        for (const auto& [channel, c] : input.channels) {
            if (only && channel != *only) continue;
            const std::optional<int32_t>& codec = video ? c.videoCodec : c.audioCodec;
            if (!codec) continue;
            const auto [seen, inserted] = first.emplace(channel, &input);
            if (inserted) continue;
            const ChannelGlance& other = seen->second->channels.at(channel);
            const std::optional<int32_t>& earlier = video ? other.videoCodec : other.audioCodec;
            if (!earlier) {
                seen->second = &input;
                continue;
            }
            const bool same = video && (c.videoHeld != VideoCodec::Unknown || other.videoHeld != VideoCodec::Unknown)
                                  ? c.videoHeld == other.videoHeld
                                  : *earlier == *codec;
            if (same) continue;
            return seen->second->name + " and " + input.name + ": channel " + std::to_string(channel) + " has " +
                   (video ? "video " : "audio ") + ShownNumber(*earlier, video ? other.videoName : other.audioName) +
                   " in one and " + ShownNumber(*codec, video ? c.videoName : c.audioName) +
                   " in the other; one output cannot carry both (convert them apart)";
        }
    return "";
}

}  // namespace

InputGlance GlanceAt(const std::string& name, const RecordingOptions& options) {
    InputGlance glance;
    glance.name = name;
    if (name == "-") {
        glance.error = "standard input cannot be joined with other inputs";
        return glance;
    }
    RecordingOptions whole = options;
    // Every channel is looked at, and no window is judged yet.
    whole.channel.reset();
    whole.oneCamera = false;
    whole.windowBase.reset();
    whole.inputDigest.reset();
    std::error_code code;
    const uint64_t size = std::filesystem::is_regular_file(name, code) ? std::filesystem::file_size(name, code) : 0;
    const bool small = code || size <= 2 * kGlanceBytes;
    if (!GlanceRange(name, whole, 0, small ? std::nullopt : std::optional<uint64_t>(kGlanceBytes), glance,
                     glance.error))
        return glance;
    glance.ok = true;
    // The end of a large input: a format that needs its header to be read
    // (AVI) is not recognised there, and its first frames are all there is.
    std::string tailError;
    if (!small) GlanceRange(name, whole, size - kGlanceBytes, std::nullopt, glance, tailError);
    return glance;
}

bool ContinuesSequence(const InputGlance& earlier, const InputGlance& later) {
    for (const auto& [channel, e] : earlier.channels) {
        const auto found = later.channels.find(channel);
        if (found == later.channels.end()) continue;
        const ChannelGlance& l = found->second;
        if (!e.firstSequence || !e.lastSequence || !l.firstSequence || !l.lastSequence) continue;
        // Numbers wrap: everything is counted from the earlier one's first.
        const uint32_t span = *e.lastSequence - *e.firstSequence;
        const uint32_t start = *l.firstSequence - *e.firstSequence;
        const uint32_t end = *l.lastSequence - *e.firstSequence;
        if (start == span + 1u) return true;
        if (start > 0 && start <= span && end > span && end < 0x80000000u) return true;
    }
    return false;
}

JoinPlan PlanJoin(const std::vector<std::string>& names, const RecordingOptions& options) {
    JoinPlan plan;
    std::vector<InputGlance> readable;
    for (const std::string& name : names) {
        InputGlance glance = GlanceAt(name, options);
        (glance.ok ? readable : plan.left).push_back(std::move(glance));
    }
    // By first recording time (inputs without one last), then by name.
    std::stable_sort(readable.begin(), readable.end(), [](const InputGlance& a, const InputGlance& b) {
        if (a.firstTime.has_value() != b.firstTime.has_value()) return a.firstTime.has_value();
        if (a.firstTime && *a.firstTime != *b.firstTime) return *a.firstTime < *b.firstTime;
        return a.name < b.name;
    });
    // An input that carries on another's numbering follows it at once: the
    // chains of such inputs are placed by the time of their first one.
    const size_t n = readable.size();
    std::vector<std::optional<size_t>> next(n), previous(n);
    for (size_t a = 0; a < n; ++a)
        for (size_t b = 0; b < n; ++b)
            if (a != b && !next[a] && !previous[b] && ContinuesSequence(readable[a], readable[b])) {
                next[a] = b;
                previous[b] = a;
            }
    std::vector<bool> placed(n, false);
    auto placeChain = [&](size_t from) {
        for (std::optional<size_t> at = from; at && !placed[*at]; at = next[*at]) {
            placed[*at] = true;
            plan.order.push_back(readable[*at]);
        }
    };
    for (size_t i = 0; i < n; ++i)
        if (!previous[i]) placeChain(i);
    for (size_t i = 0; i < n; ++i) placeChain(i);  // chains that close on themselves
    return plan;
}

std::string JoinRefusal(const std::vector<InputGlance>& order, bool withAudio, std::optional<int32_t> channel) {
    for (const InputGlance& input : order)
        if (input.timeBase != order.front().timeBase)
            return order.front().name + " and " + input.name + ": one counts " +
                   (order.front().timeBase == TimeBase::Offset ? "offsets from its start" : "the recorder's clock") +
                   ", the other " +
                   (input.timeBase == TimeBase::Offset ? "offsets from its start" : "the recorder's clock") +
                   "; they cannot share one time line";
    std::string refusal = CodecMismatch(order, true, channel);
    if (refusal.empty() && withAudio) refusal = CodecMismatch(order, false, channel);
    return refusal;
}

std::string SeveralCamerasAtAGlance(const std::string& name, const RecordingOptions& options) {
    if (name == "-" || options.channel) return "";
    const InputGlance glance = GlanceAt(name, options);
    if (!glance.ok || glance.channels.size() < 2) return "";
    ChannelSet channels;
    for (const auto& [channel, seen] : glance.channels) channels.insert(channel);
    return InputLabel(name) + ": " + SeveralCamerasRefusal(channels);
}

std::vector<std::string> ExpandFolders(const std::vector<std::string>& names) {
    std::vector<std::string> files;
    for (const std::string& name : names) {
        std::error_code code;
        if (name == "-" || !std::filesystem::is_directory(name, code)) {
            files.push_back(name);
            continue;
        }
        std::vector<std::string> inside;
        for (const auto& entry : std::filesystem::directory_iterator(name, code)) {
            const std::string leaf = entry.path().filename().string();
            if (!leaf.empty() && leaf[0] != '.' && !entry.is_directory(code)) inside.push_back(entry.path().string());
        }
        std::sort(inside.begin(), inside.end());
        files.insert(files.end(), inside.begin(), inside.end());
    }
    return files;
}

}  // namespace kelvara_tool
