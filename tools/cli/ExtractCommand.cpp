// `kelvara extract`: the payloads of the kept video frames as one elementary
// stream, and those of the audio frames as raw audio. With --from the video
// begins at the first key frame at or after the start, with the parameter
// sets it needs, so that it decodes from its first frame.
#include <cstdio>
#include <memory>
#include <string>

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

struct Extract {
    std::string videoOut, audioOut;
    SharedOptions options;
};

int Run(const Extract& extract) {
    const SharedOptions& options = extract.options;
    if (extract.videoOut.empty() && extract.audioOut.empty()) {
        Tell("extract", "give --video OUT, --audio OUT or both");
        return kExitUsage;
    }
    if (const int refused = RefuseOutputs({extract.videoOut, extract.audioOut}, {options.input}, options.force))
        return refused;
    Output video, audio;
    std::string error;
    for (auto [out, name] : {std::pair{&video, &extract.videoOut}, std::pair{&audio, &extract.audioOut}}) {
        if (!name->empty() && !out->file.Open(*name, error)) {
            Tell(*name, error);
            return kExitFailure;
        }
    }
    TimeWindow window(options.from, options.to);
    VideoStart start(options.from);
    auto sink = [&](const FrameFacts& f, int32_t) {
        const bool inside = window.Admits(f);
        // Dropped frames, and frames without payload (an AVI chunk that
        // repeats the frame before it), add nothing to the streams.
        if (f.dropped || f.dataLen == 0) return;
        if (!inside) {
            if (start.StillWaiting()) start.Before(f);
            return;
        }
        if (f.IsVideo() && video.Wanted()) {
            std::string prefix;
            if (!start.Admit(f, prefix)) return;
            if (!prefix.empty()) video.Write(reinterpret_cast<const uint8_t*>(prefix.data()), prefix.size(), false);
            video.Write(f.payload, f.dataLen, true);
        }
        if (f.kind == FrameKind::Audio && audio.Wanted()) audio.Write(f.payload, f.dataLen, true);
    };
    Recording recording;
    if (!ReadRecording(options.input, options.recording, sink, recording, error)) {
        Tell(InputLabel(options.input), error);
        return FailureExitStatus(recording);  // the outputs are discarded: no partial file is left
    }
    TellHints(options.input, recording);
    for (auto [out, what] : {std::pair{&video, "video"}, std::pair{&audio, "audio"}}) {
        if (out->Wanted() && !out->file.Commit(error)) {
            Tell(out->file.Label(), error);
            return kExitFailure;
        }
    }
    if (video.frames > 0 && start.Moved() && *start.Moved() > 0)
        Tell("video starts at the key frame of " + start.StartText() + ", " + FormatSeconds(*start.Moved()) +
             " s after --from");
    if (video.frames == 0 && options.from && !extract.videoOut.empty())
        Tell("no key frame at or after --from: the video is empty");
    if (!extract.videoOut.empty()) Report("video", video);
    if (!extract.audioOut.empty()) Report("audio", audio);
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
    return ResolveThenRun(extract, Run);
}

}  // namespace

const Subcommand kExtractCommand{"extract", "write the video and audio payloads to files", Declare};

}  // namespace kelvara_tool
