// `kelvara extract`: the payloads of the kept video frames as one elementary
// stream, and those of the audio frames as raw audio. With --from the video
// begins at the first key frame at or after the start, with the parameter
// sets it needs, so that it decodes from its first frame.
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ChannelOutputs.h"
#include "JoinPlan.h"
#include "Messages.h"
#include "ParameterSets.h"
#include "SafeOutput.h"
#include "SharedOptions.h"
#include "Subcommand.h"

namespace kelvara_tool {

namespace {

struct Output {
    OutputFile file;
    uint64_t frames = 0, bytes = 0;
    bool Wanted() const { return file.IsOpen(); }
    void Write(const uint8_t* data, size_t length, bool countsAsFrame) {
        file.Write(data, length);
        frames += countsAsFrame ? 1 : 0;
        bytes += length;
    }
};

// Holds the video back until a key frame once a time window begins.
class VideoStart {
public:
    // Waits for a key frame once `from` is given.
    explicit VideoStart(const std::optional<TimePoint>& from) : waiting_(from.has_value()), from_(from) {}

    // Before the window: the parameter sets are remembered.
    void Before(const FrameFacts& f) {
        if (f.IsVideo() && !f.dropped) Sets(f).Note(f.payload, f.dataLen);
    }
    // In the window: true when the frame is written; `prefix` gets the
    // parameter sets that must go before it.
    bool Admit(const FrameFacts& f, std::string& prefix) {
        if (!waiting_) return true;
        if (f.kind != FrameKind::I) {
            Sets(f).Note(f.payload, f.dataLen);
            return false;
        }
        waiting_ = false;
        startTime_ = f.time;
        startBase_ = f.timeBase;
        if (!Sets(f).HasSequenceSet(f.payload, f.dataLen)) prefix = Sets(f).Latest();
        return true;
    }
    // How far the start moved from --from, in ms.
    std::optional<int64_t> Moved() const {
        if (!startTime_ || !from_) return std::nullopt;
        return *startTime_ - from_->at;
    }
    std::string StartText() const { return startTime_ ? FormatTime(*startTime_, startBase_) : "-"; }
    bool StillWaiting() const { return waiting_; }

private:
    ParameterSets& Sets(const FrameFacts& f) {
        // The codec the bytes hold, which the header may not name.
        return f.heldCodec == VideoCodec::H265 ? h265_ : h264_;
    }
    bool waiting_;
    ParameterSets h264_{false}, h265_{true};
    std::optional<TimePoint> from_;
    std::optional<CivilMillis> startTime_;
    TimeBase startBase_ = TimeBase::Calendar;
};

void Report(const char* what, const Output& out) {
    std::fprintf(stderr, "%s: %llu frames, %llu bytes to %s\n", what, static_cast<unsigned long long>(out.frames),
                 static_cast<unsigned long long>(out.bytes), out.file.Label().c_str());
}

// The streams of one camera: its video and audio outputs, and where its video
// may start.
struct CameraStreams {
    explicit CameraStreams(const std::optional<TimePoint>& from) : start(from) {}
    Output video, audio;
    VideoStart start;
};

struct Extract {
    std::string videoOut, audioOut;
    bool allChannels = false;
    SharedOptions options;
};

// The cameras' streams, opened as their channels appear: one pair of outputs
// for the whole recording, or with --all-channels one pair per channel, named
// by the patterns.
class Cameras {
public:
    explicit Cameras(const Extract& extract) : extract_(extract) {}

    // Opens the outputs of the one camera at once; 0, or the exit status.
    int OpenSingle() { return Open(kWholeRecording, extract_.videoOut, extract_.audioOut) ? kExitSuccess : status_; }

    // The streams that `f` goes to; null once an output could not be opened.
    CameraStreams* For(const FrameFacts& f) {
        if (status_ != kExitSuccess) return nullptr;
        const int32_t key = extract_.allChannels ? ChannelOf(f).value_or(kWholeRecording) : kWholeRecording;
        const auto found = streams_.find(key);
        if (found != streams_.end()) return found->second.get();
        const auto named = [&](const std::string& pattern) {
            return pattern.empty() ? pattern : ChannelOutputName(pattern, key);
        };
        return Open(key, named(extract_.videoOut), named(extract_.audioOut)) ? streams_[key].get() : nullptr;
    }

    int Status() const { return status_; }
    const std::map<int32_t, std::unique_ptr<CameraStreams>>& All() const { return streams_; }

private:
    static constexpr int32_t kWholeRecording = -1;

    bool Open(int32_t key, const std::string& videoName, const std::string& audioName) {
        auto streams = std::make_unique<CameraStreams>(extract_.options.from);
        const std::vector<std::string> inputs{extract_.options.input};
        for (auto [out, name] : {std::pair{&streams->video, &videoName}, std::pair{&streams->audio, &audioName}}) {
            if (name->empty()) continue;
            std::string error;
            // Each file a pattern names is checked as it is named (one that
            // exists is refused: the tool replaces only what it made); a
            // single output was checked with the others before anything was
            // read.
            if (extract_.allChannels) {
                status_ = OpenCheckedOutput(out->file, *name, inputs, extract_.options.force);
                if (status_ != kExitSuccess) return false;
            } else if (!out->file.Open(*name, error)) {
                Tell(*name, error);
                status_ = kExitFailure;
                return false;
            }
        }
        streams_[key] = std::move(streams);
        return true;
    }

    const Extract& extract_;
    std::map<int32_t, std::unique_ptr<CameraStreams>> streams_;
    int status_ = kExitSuccess;
};

// Writes one kept frame inside the window to its camera's streams.
void WriteFrame(const FrameFacts& f, CameraStreams& streams) {
    if (f.IsVideo() && streams.video.Wanted()) {
        std::string prefix;
        if (!streams.start.Admit(f, prefix)) return;
        if (!prefix.empty()) streams.video.Write(reinterpret_cast<const uint8_t*>(prefix.data()), prefix.size(), false);
        streams.video.Write(f.payload, f.dataLen, true);
    }
    if (f.kind == FrameKind::Audio && streams.audio.Wanted()) streams.audio.Write(f.payload, f.dataLen, true);
}

void ReportCamera(const Extract& extract, const CameraStreams& streams) {
    const VideoStart& start = streams.start;
    if (streams.video.frames > 0 && start.Moved() && *start.Moved() > 0)
        Tell("video starts at the key frame of " + start.StartText() + ", " + FormatSeconds(*start.Moved()) +
             " s after --from");
    if (streams.video.frames == 0 && extract.options.from && !extract.videoOut.empty())
        Tell("no key frame at or after --from: the video is empty");
    if (!extract.videoOut.empty()) Report("video", streams.video);
    if (!extract.audioOut.empty()) Report("audio", streams.audio);
}

int Run(const Extract& extract) {
    const SharedOptions& options = extract.options;
    if (extract.videoOut.empty() && extract.audioOut.empty()) {
        Tell("extract", "give --video OUT, --audio OUT or both");
        return kExitUsage;
    }
    if (const int refused = RefuseOutputs({extract.videoOut, extract.audioOut}, {options.input}, options.force))
        return refused;
    std::string refusal;
    for (const std::string* pattern : {&extract.videoOut, &extract.audioOut})
        if (refusal.empty() && extract.allChannels) refusal = ChannelPatternRefusal(*pattern);
    if (!refusal.empty()) {
        Tell(refusal);
        return kExitUsage;
    }
    if (!extract.allChannels && (extract.videoOut == "-" || extract.audioOut == "-"))
        refusal = SeveralCamerasAtAGlance(options.input, options.recording);
    if (!refusal.empty()) {
        Tell(refusal);
        return kExitUsage;
    }
    Cameras cameras(extract);
    if (!extract.allChannels) {
        const int opened = cameras.OpenSingle();
        if (opened != kExitSuccess) return opened;
    }
    TimeWindow window(options.from, options.to);
    auto sink = [&](const FrameFacts& f, int32_t) {
        const bool inside = window.Admits(f);
        // Dropped frames, and frames without payload (an AVI chunk that
        // repeats the frame before it), add nothing to the streams.
        if (f.dropped || f.dataLen == 0) return;
        CameraStreams* streams = cameras.For(f);
        if (streams == nullptr) return;  // an output could not be opened: nothing is written
        if (!inside) {
            if (streams->start.StillWaiting()) streams->start.Before(f);
            return;
        }
        WriteFrame(f, *streams);
    };
    RecordingOptions recordingOptions = options.recording;
    recordingOptions.oneCamera = !extract.allChannels;
    Recording recording;
    std::string error;
    if (!ReadRecording(options.input, recordingOptions, sink, recording, error)) {
        Tell(InputLabel(options.input), error);
        return FailureExitStatus(recording);  // the outputs are discarded: no partial file is left
    }
    if (cameras.Status() != kExitSuccess) return cameras.Status();
    TellHints(options.input, recording);
    for (const auto& [channel, streams] : cameras.All())
        for (Output* out : {&streams->video, &streams->audio})
            if (out->Wanted() && !out->file.Commit(error)) {
                Tell(out->file.Label(), error);
                return kExitFailure;
            }
    for (const auto& [channel, streams] : cameras.All()) ReportCamera(extract, *streams);
    return kExitSuccess;
}

RunSubcommand Declare(CLI::App& command) {
    auto extract = std::make_shared<Extract>();
    extract->options.AddInput(command);
    command.add_option("--video", extract->videoOut,
                       "elementary video stream of the kept video frames (- for standard output; a pipe or "
                       "device is written in place)");
    command.add_option("--audio", extract->audioOut, "raw audio of the kept audio frames (as --video)");
    extract->options.AddTimeWindow(command, "; the video starts at the first key frame");
    extract->options.AddForce(command);
    extract->options.AddReading(command);
    command.add_flag("--all-channels", extract->allChannels, kChannelPatternHelp)->excludes("--channel");
    command.footer(std::string(kSeveralCamerasHelp) + "\n\n" + kExitStatusHelp);
    return ResolveThenRun(extract, Run);
}

}  // namespace

const Subcommand kExtractCommand{"extract", "write the video and audio payloads to files", Declare};

}  // namespace kelvara_tool
