// One conversion in the converter module, as `kelvara convert` asks for it:
// reads the recording (one input, or several joined in recording-time order)
// through the toolkit, writes each output where the output's rules say (a
// temporary file renamed at the end, or in place as the bytes come); says on
// standard error what went in and what the recording's integrity findings
// are. With --all-channels every camera goes to an output of its own, opened
// when its first frame comes; with --tracks each camera is first written to a
// temporary file beside the output, and their tracks are then put together in
// the one output.
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "ChannelOutputs.h"
#include "ConvertRequest.h"
#include "Converter.h"
#include "JoinTelling.h"
#include "JoinedReading.h"
#include "Manifest.h"
#include "Messages.h"
#include "Platform.h"
#include "Recording.h"
#include "SafeOutput.h"
#include "Summary.h"
#include "TrackMerger.h"

namespace kelvara_tool {

namespace {

// A live stream piped in, or a file still being written: its conversion is
// written under the output's own name from the first fragment on, so that a
// conversion cut off leaves a file that plays up to its last fragment.
bool LiveInput(const ConvertRequest& request) {
    return request.recording.read.followIdleSeconds.has_value() ||
           (request.inputs.size() == 1 && request.inputs.front() == "-" && !StdinIsRegularFile());
}

// Where the muxer writes: the temporary file by name; the open pipe or
// device by its descriptor, as bytes that are never rewound; the live file
// through its descriptor, streamed and rewound only to finish the container
// (its duration and index, once the input has ended).
MuxTarget MuxTargetOf(const OutputFile& output) {
    switch (output.Way()) {
        case OutputWay::Replace: return {"file:" + output.WritePath(), -1, false};
        case OutputWay::InPlace: return {"pipe:" + std::to_string(output.Descriptor()), -1, true};
        case OutputWay::Live: break;
    }
    return {"", output.Descriptor(), true};
}

// The integrity findings of `kelvara info` as one line, when there are any.
void ReportFindings(const std::string& input, const Summary& summary) {
    const auto json = summary.Document();
    const size_t dropped = json["dropped"].get<size_t>();
    const size_t breaks = size_t(FindingCount(json, "sequence_breaks")), jumps = size_t(FindingCount(json, "time_jumps"));
    const size_t badTimes = size_t(FindingCount(json, "bad_times"));
    const auto& tail = json["incomplete_tail"];
    if (dropped == 0 && breaks == 0 && jumps == 0 && badTimes == 0 && tail.is_null()) return;
    const size_t runs = size_t(FindingCount(json, "dropped_frames"));
    char text[300];
    std::snprintf(text, sizeof text,
                  "%zu dropped record%s (not written) in %zu run%s, %zu sequence break%s, %zu time jump%s, "
                  "%zu bad time%s (written at the time of the frames around %s)",
                  dropped, dropped == 1 ? "" : "s", runs, runs == 1 ? "" : "s", breaks, breaks == 1 ? "" : "s", jumps,
                  jumps == 1 ? "" : "s", badTimes, badTimes == 1 ? "" : "s", badTimes == 1 ? "it" : "them");
    std::string line = text;
    // A recording cut inside a frame: that frame's bytes are not written.
    if (!tail.is_null())
        line += ", an incomplete frame at the end (" + std::to_string(tail["bytes"].get<uint64_t>()) +
                " bytes from offset " + std::to_string(tail["offset"].get<uint64_t>()) + ", not written)";
    Tell(input, line + "; kelvara info lists them");
}

// Video written as the codec its pictures hold where the header says another.
void ReportCodecDisagreements(const std::string& input, const Summary& summary) {
    const auto json = summary.Document();
    for (const auto& d : json["codec_disagreements"])
        Tell(input, "the header says " + d["stated"].get<std::string>() + " video, the pictures are " +
                        d["held"].get<std::string>() + "; written as " + d["held"].get<std::string>());
}

void ReportResult(const std::string& input, const std::string& output, const Converter& converter) {
    const ConvertCounts& counts = converter.Counts();
    std::string text = input + " -> " + OutputLabel(output) + ":";
    if (const auto& video = converter.Video()) {
        text += " video " + std::string(video->name) + " " + std::to_string(video->width) + "x" +
                std::to_string(video->height) + ", " + std::to_string(counts.video) + " frames";
        if (counts.durationMillis) text += " (" + FormatSeconds(*counts.durationMillis) + " s)";
        text += ";";
    }
    if (const auto& audio = converter.Audio()) {
        text += " audio " + std::string(audio->codec.name) + (converter.TranscodesAudio() ? " as AAC" : "") + ", " +
                std::to_string(counts.audio) + " frames;";
    }
    text.pop_back();  // the last part's ";"
    Tell(text);
    if (counts.beforeKey > 0)
        Tell(input, std::to_string(counts.beforeKey) + " video frames before the first key frame left out");
    if (counts.newRuns > 0)
        Tell(input, "the recording time goes back " + std::to_string(counts.newRuns) +
                        " time(s); each starts a new run right after the frames before it");
}

// One output of the conversion: its file and the converter that fills it.
struct Target {
    std::string name;
    std::optional<int32_t> channel;  // with --all-channels
    OutputFile file;
    std::unique_ptr<Converter> converter;
};

class Conversion {
public:
    explicit Conversion(const ConvertRequest& request) : request_(request) {}

    int Run() {
        int status = Check();
        if (status != kExitSuccess) return status;
        status = Plan();
        if (status != kExitSuccess) return status;
        if (!PerChannel() && (status = Open(std::nullopt, request_.output)) != kExitSuccess) return status;
        if (request_.tracks && (status = OpenMerged()) != kExitSuccess) return status;
        if (!request_.manifest.empty() && (status = OpenManifest()) != kExitSuccess) return status;
        Summary summary(3.0);
        JoinedResult joined = ReadJoined(plan_, Reading(), [&](const FrameFacts& f, int32_t streamType, size_t part) {
            summary.Add(f);
            Target* target = TargetFor(f);
            if (target == nullptr) return;
            target->converter->BeginInput(part);
            target->converter->Take(f, streamType);
        });
        if (joined.Refused()) {
            Tell(joined.refusal);
            return kExitUsage;  // every output is discarded: nothing is left
        }
        if (openStatus_ != kExitSuccess) return openStatus_;
        const bool partFailed = TellFailures(joined);
        if (!AnyRead(joined)) return kExitFailure;
        status = FinishTargets(joined);
        if (status != kExitSuccess) return status;
        summary.Finish(label_, joined.Read(), LastTail(joined), joined.parts.front().recording.aviHandler);
        for (const auto& part : joined.parts) TellHints(part.name, part.recording);
        ReportFindings(label_, summary);
        ReportCodecDisagreements(label_, summary);
        if (manifest_.IsOpen() && (status = FinishManifest(joined)) != kExitSuccess) return status;
        return partFailed || !plan_.left.empty() ? kExitFailure : kExitSuccess;
    }

private:
    bool PerChannel() const { return request_.allChannels || request_.tracks; }

    // The container and the outputs, before anything is read.
    int Check() {
        container_ = ContainerOf(request_.format, request_.output);
        if (container_.empty()) {
            Tell(OutputLabel(request_.output),
                 request_.format.empty() ? "cannot tell the container from the name; give --format mp4, mkv or mov"
                                         : "--format: '" + request_.format + "' is not mp4, mkv or mov");
            return kExitUsage;
        }
        inputs_ = ExpandFolders(request_.inputs);
        if (request_.tracks && (container_ != "mkv" || request_.output == "-")) {
            Tell("--tracks",
                 "every camera as a track of one file needs a Matroska file (.mkv or --format mkv), "
                 "not standard output");
            return kExitUsage;
        }
        std::string refusal = request_.allChannels ? ChannelPatternRefusal(request_.output) : "";
        if (refusal.empty() && request_.manifest == "-") refusal = "--manifest: give a file name";
        if (!refusal.empty()) {
            Tell(refusal);
            return kExitUsage;
        }
        if (!request_.manifest.empty() && !DigestAvailable()) {
            Tell("--manifest", "this build of kelvara has no digest library");
            return kExitUsage;
        }
        // A pattern's files are held to the rules as they are named.
        return RefuseOutputs({request_.allChannels ? std::string() : request_.output, request_.manifest}, inputs_,
                             request_.force);
    }

    // The order of the inputs; several must be able to share the outputs.
    int Plan() {
        if (inputs_.size() == 1) {
            // One input is read as it comes (standard input too).
            InputGlance only;
            only.name = inputs_.front();
            only.ok = true;
            plan_.order.push_back(only);
            label_ = InputLabel(only.name);
            const std::string refusal =
                request_.output == "-" && !PerChannel() ? SeveralCamerasAtAGlance(only.name, request_.recording) : "";
            if (!refusal.empty()) {
                Tell(refusal);
                return kExitUsage;
            }
            return kExitSuccess;
        }
        plan_ = PlanJoin(inputs_, Reading());
        TellLeftOut(plan_);
        if (plan_.order.empty()) {
            Tell("convert", "no input could be read");
            return kExitFailure;
        }
        const std::string refusal = JoinRefusal(plan_.order, !request_.noAudio, request_.recording.channel);
        if (!refusal.empty()) {
            Tell(refusal);
            return kExitFailure;
        }
        ChannelSet channels;
        for (const InputGlance& input : plan_.order)
            for (const auto& [channel, glance] : input.channels) channels.insert(channel);
        if (!PerChannel() && !request_.recording.channel && channels.size() > 1) {
            Tell("the inputs", SeveralCamerasRefusal(channels));
            return kExitUsage;
        }
        label_ = plan_.order.size() == 1 ? InputLabel(plan_.order.front().name)
                                         : std::to_string(plan_.order.size()) + " inputs";
        return kExitSuccess;
    }

    RecordingOptions Reading() const {
        RecordingOptions options = request_.recording;
        options.oneCamera = !PerChannel();
        if (!request_.manifest.empty()) options.inputDigest = DigestKind::Sha256;
        return options;
    }

    int Open(std::optional<int32_t> channel, const std::string& name) {
        auto target = std::make_unique<Target>();
        target->name = name;
        target->channel = channel;
        if (channel && !request_.tracks) {
            // A file a pattern names is held to the rules as it is named.
            const std::string refusal = CheckOutputs({name, request_.manifest}, inputs_);
            if (!refusal.empty()) {
                Tell(refusal);
                return kExitUsage;
            }
            const int status = OpenCheckedOutput(target->file, name, inputs_, request_.force);
            if (status != kExitSuccess) return status;
        } else {
            std::string error;
            if (!target->file.Open(name, error, LiveInput(request_) && !request_.tracks)) {
                Tell(name, error);
                return kExitFailure;
            }
        }
        ConvertSettings settings;
        settings.inputName = label_;
        settings.container = container_;
        settings.target = MuxTargetOf(target->file);
        settings.from = request_.from;
        settings.to = request_.to;
        settings.noAudio = request_.noAudio;
        if (!request_.manifest.empty()) {
            const size_t output = request_.tracks ? 0 : targets_.size();
            settings.onPacket = [this, output](const PacketSource& source) { manifest_.Packet(output, source); };
        }
        target->converter = std::make_unique<Converter>(settings);
        targets_.push_back(std::move(target));
        return kExitSuccess;
    }

    // The output a frame goes to; null for a frame no output takes, or once
    // an output could not be opened.
    Target* TargetFor(const FrameFacts& f) {
        if (openStatus_ != kExitSuccess) return nullptr;
        if (!PerChannel()) return targets_.front().get();
        if (!f.described || f.dropped || !(f.IsVideo() || f.kind == FrameKind::Audio)) return nullptr;
        const int32_t channel = ChannelOf(f).value_or(0);
        const auto found = byChannel_.find(channel);
        if (found != byChannel_.end()) return found->second;
        // With --tracks each camera's file is a temporary one beside the output.
        openStatus_ = Open(channel, request_.tracks ? request_.output : ChannelOutputName(request_.output, channel));
        if (openStatus_ != kExitSuccess) return nullptr;
        return byChannel_[channel] = targets_.back().get();
    }

    // The one output that --tracks puts the cameras' tracks into, held to the
    // output rules before anything is read.
    int OpenMerged() {
        std::string error;
        if (!merged_.Open(request_.output, error)) {
            Tell(request_.output, error);
            return kExitFailure;
        }
        return kExitSuccess;
    }

    // The cameras' files, each a track group of the one output.
    int Merge() {
        std::vector<CameraFile> cameras;
        for (const auto& target : targets_) cameras.push_back({target->file.WritePath(), target->channel.value_or(0)});
        std::string error;
        if (!MergeTracks(cameras, merged_.WritePath(), error)) {
            Tell(request_.output, error);
            return kExitFailure;
        }
        for (auto& target : targets_) target->file.Discard();
        if (!merged_.Commit(error)) {
            Tell(merged_.Label(), error);
            return kExitFailure;
        }
        return kExitSuccess;
    }

    int OpenManifest() {
        nlohmann::ordered_json head;
        head["tool"] = "kelvara";
        head["version"] = request_.toolVersion;
        head["options"] = OptionsDocument();
        std::string error;
        if (!manifest_.Open(request_.manifest, head, error)) {
            Tell(request_.manifest, error);
            return kExitFailure;
        }
        return kExitSuccess;
    }

    nlohmann::ordered_json OptionsDocument() const {
        const RecordingOptions& r = request_.recording;
        nlohmann::ordered_json options;
        options["format"] = container_;
        auto shown = [](const std::optional<TimePoint>& t) -> nlohmann::ordered_json {
            if (!t) return nullptr;
            return FormatTime(t->at, t->base);
        };
        options["from"] = shown(request_.from);
        options["to"] = shown(request_.to);
        options["channel"] = r.channel ? nlohmann::ordered_json(*r.channel) : nullptr;
        options["all_channels"] = request_.allChannels;
        options["no_audio"] = request_.noAudio;
        options["force"] = request_.force;
        options["reading"] = r.read.mode == ReadingMode::kImmediate ? "immediate" : "complete";
        options["chunk"] = r.read.chunkSize;
        options["startcode"] = r.read.startCode;
        options["variant"] = r.read.variant;
        return options;
    }

    bool TellFailures(const JoinedResult& joined) const {
        if (inputs_.size() > 1) return TellFailedParts(joined);
        const JoinedPart& only = joined.parts.front();
        if (!only.ok) Tell(InputLabel(only.name), only.error);
        return !only.ok;
    }

    static bool AnyRead(const JoinedResult& joined) {
        for (const JoinedPart& part : joined.parts)
            if (part.ok) return true;
        return false;
    }

    int FinishTargets(const JoinedResult& joined) {
        if (targets_.empty()) {
            Tell(label_, "nothing to write: no video or audio frames");
            return kExitFailure;
        }
        std::string error;
        for (auto& target : targets_) {
            Converter& converter = *target->converter;
            if (!converter.Finish()) {
                Tell(target->name == "-" ? label_ : target->name, converter.Error());
                return kExitFailure;
            }
        }
        if (request_.tracks) {
            const int merged = Merge();
            if (merged != kExitSuccess) return merged;
        }
        for (auto& target : targets_)
            if (!request_.tracks && !target->file.Commit(error)) {
                Tell(target->file.Label(), error);
                return kExitFailure;
            }
        for (auto& target : targets_) {
            const Converter& converter = *target->converter;
            if (converter.TranscodesAudio())
                Tell(target->name, std::string(converter.Audio()->codec.name) + " audio converted to AAC (" +
                                       container_ + " does not hold it as it is)");
            const std::string track =
                request_.tracks ? " (channel " + std::to_string(target->channel.value_or(0)) + " track)" : "";
            ReportResult(label_, target->name + track, converter);
        }
        (void)joined;
        return kExitSuccess;
    }

    int FinishManifest(const JoinedResult& joined) {
        nlohmann::ordered_json inputs = nlohmann::ordered_json::array();
        for (const JoinedPart& part : joined.parts) {
            nlohmann::ordered_json entry;
            entry["file"] = part.name;
            if (!part.ok) entry["error"] = part.error;
            entry["size"] = part.recording.digestedBytes;
            entry["sha256"] = DigestOrNull(part.recording);
            inputs.push_back(entry);
        }
        for (const InputGlance& left : plan_.left) inputs.push_back({{"file", left.name}, {"error", left.error}});
        nlohmann::ordered_json outputs = nlohmann::ordered_json::array();
        if (request_.tracks) {
            nlohmann::ordered_json entry = FileDigest(request_.output);
            entry["channels"] = nlohmann::ordered_json::array();
            for (const auto& target : targets_) entry["channels"].push_back(target->channel.value_or(0));
            outputs.push_back(entry);
        }
        for (const auto& target : targets_) {
            if (request_.tracks) break;
            nlohmann::ordered_json entry =
                target->name == "-" ? nlohmann::ordered_json{{"file", "-"}} : FileDigest(target->name);
            if (target->channel) entry["channel"] = *target->channel;
            outputs.push_back(entry);
        }
        std::string error;
        if (!manifest_.Finish(inputs, outputs, error)) {
            Tell(request_.manifest, error);
            return kExitFailure;
        }
        return kExitSuccess;
    }

    const ConvertRequest& request_;
    std::string container_;
    std::vector<std::string> inputs_;
    JoinPlan plan_;
    std::string label_;
    std::vector<std::unique_ptr<Target>> targets_;
    std::map<int32_t, Target*> byChannel_;
    int openStatus_ = kExitSuccess;
    OutputFile merged_;  // with --tracks
    Manifest manifest_;
};

}  // namespace

int RunConvert(const ConvertRequest& request) { return Conversion(request).Run(); }

}  // namespace kelvara_tool
