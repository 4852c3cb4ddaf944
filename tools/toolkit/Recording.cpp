/*
 * Both ReadRecording forms meet in the one that takes an open Input: it runs ReadStream with a
 * RecordingSink, which describes each record, passes it through the clock check and hands the
 * frames of the wanted channel to the caller's sink. What is learnt on the way gathers in the
 * caller's Recording. The read status, and after a good read the channels, then decide between
 * success and a short reason. The summary, exit status, digest and hint functions work from that
 * Recording.
 */
#include "Recording.h"

#include "ClockCheck.h"
#include "Messages.h"

namespace kelvara_tool {

namespace {

// Video records looked at for a hint that the input is of the other variant.
constexpr uint64_t kHintVideoRecords = 16;

// Looks in the first video records for signs of a wrongly chosen variant: at least one malformed
// record and no intact key frame.
class VariantWatch {
public:
    explicit VariantWatch(int32_t variant) : variant_(variant) {}
    void Note(const FrameFacts& f, int32_t streamType) {
        // A dropped record that was not described counts too, since its kind is not known and it
        // may be video.
        if (!f.IsVideo() && !(f.dropped && !f.described)) return;
        if (++video_ > kHintVideoRecords) return;
        streamType_ = streamType;
        if (f.kind == FrameKind::I && !f.dropped) keyKept_ = true;
        if (f.dropped) ++malformed_;
    }
    bool Hint() const {
        const bool codesByVariant = streamType_ == STREAM_TYPE_STARTCODE || streamType_ == STREAM_TYPE_JFAV;
        return variant_ == 0 && codesByVariant && !keyKept_ && malformed_ > 0;
    }

private:
    int32_t variant_;
    int32_t streamType_ = STREAM_TYPE_AUTO;
    uint64_t video_ = 0, malformed_ = 0;
    bool keyKept_ = false;
};

// What a recording of `streamType` takes as --from and --to, when it was
// given the other kind of time.
std::string WindowRefusal(int32_t streamType, const std::string& windowOptions) {
    if (TimeBaseOf(streamType) == TimeBase::Offset)
        return std::string(StreamTypeName(streamType)) + " times count from the start: give " + windowOptions +
               " as an offset (90, 1:30, 00:01:30.5)";
    return std::string(StreamTypeName(streamType)) + " times are the recorder's calendar clock: give " + windowOptions +
           " as a date and time (2024-05-10T12:30:45)";
}

// Describes every frame the reading tells, settles its time and hands the
// facts of the wanted channel on; keeps what the reading says of the input's
// end.
class RecordingSink final : public ReadingSink {
public:
    // The arguments are kept by reference and must outlive the sink. The clock check's callback
    // holds `this`, so the sink must not be copied or moved.
    RecordingSink(const RecordingOptions& options, const FrameSink& sink, Recording& recording)
        : options_(options),
          sink_(sink),
          recording_(recording),
          watch_(options.read.variant),
          check_([this](const FrameFacts& facts, int32_t streamType) { HandOn(facts, streamType); },
                 !options.read.keyFramesOnly) {}

    void OnFrame(const H264_FRAME_INFO& record, const FrameDetail& detail, int32_t streamType) override {
        // Describe comes first, as the shifts and the partial second asked for below come from the
        // same describer.
        const FrameFacts facts = describer_.Describe(record, detail, streamType);
        watch_.Note(facts, streamType);
        const auto shifts = describer_.TakePartialSecondShifts();
        check_.Take(facts, streamType, describer_.LastPartialSecond());
        for (const auto& shift : shifts) check_.MovePartialSecond(shift.partialSecond, shift.millis);
    }
    bool OnFormatKnown(int32_t streamType) override {
        // False turns the recording down, for example when the window is a date and the format
        // counts offsets from the start.
        return !options_.windowBase || *options_.windowBase == TimeBaseOf(streamType);
    }
    void OnAviHeader(const AviFileFacts& header) override { describer_.TakeAviHeader(header); }
    void OnInputEndsInsideFrame(uint64_t offset, uint64_t bytes) override {
        recording_.tail = IncompleteTail{offset, bytes};
    }

    void Finish() {
        check_.Finish();
        recording_.aviHandler = describer_.AviHandler();
        recording_.variantHint = watch_.Hint();
    }

private:
    // Frames come here once their times are settled.
    void HandOn(const FrameFacts& facts, int32_t streamType) {
        // The channel is noted before any filter, so the set also names channels whose frames are
        // not kept.
        const std::optional<int32_t> channel = ChannelOf(facts);
        if (channel) recording_.channels.insert(*channel);
        if (options_.channel) {
            // A frame without a channel compares unequal to the one asked for and is not handed
            // on.
            if (channel != options_.channel) return;
        } else if (options_.oneCamera && recording_.channels.size() > 1) {
            // A second camera: nothing more is handed on, and the reading goes
            // on only to name every channel in the refusal.
            recording_.channelRefused = true;
            // The set does not shrink, so frames of the first camera stop as well: of channels 1,
            // 1, 2, 1 only the first two frames are handed on.
            return;
        }
        sink_(facts, streamType);
    }

    const RecordingOptions& options_;
    const FrameSink& sink_;
    Recording& recording_;
    FrameDescriber describer_;
    VariantWatch watch_;
    ClockCheck check_;
};

// False with the reason where the recording does not hold the channel asked
// for, or holds several cameras where one was wanted.
bool ChannelsAsAsked(const RecordingOptions& options, Recording& recording, std::string& error) {
    if (recording.channelRefused) {
        error = SeveralCamerasRefusal(recording.channels);
        return false;
    }
    // Asking for channel 3 where 0 and 1 were seen is refused. Where no channel was seen at all,
    // there is nothing to list and the reading passes.
    if (options.channel && !recording.channels.empty() && recording.channels.count(*options.channel) == 0) {
        recording.channelRefused = true;
        error = MissingChannelRefusal(*options.channel, recording.channels);
        return false;
    }
    return true;
}

}  // namespace

bool ReadRecording(const std::string& name, const RecordingOptions& options, const FrameSink& sink,
                   Recording& recording, std::string& error) {
    Input input;
    if (!input.Open(name, error)) {
        error = "cannot open: " + error;
        return false;
    }
    // Following and digesting are set up before ReadStream starts, so that they hold for the whole
    // reading.
    if (options.read.followIdleSeconds) input.Follow(*options.read.followIdleSeconds);
    if (options.inputDigest) input.DigestWith(*options.inputDigest);
    return ReadRecording(input, options, sink, recording, error);
}

bool ReadRecording(Input& input, const RecordingOptions& options, const FrameSink& sink, Recording& recording,
                   std::string& error) {
    RecordingSink reading(options, sink, recording);
    recording.read = ReadStream(input, options.read, reading);
    // Runs whatever the status, so a failed reading still leaves its variant hint and AVI handler
    // in the recording.
    reading.Finish();
    if (options.inputDigest) {
        recording.inputDigest = input.WholeDigest();
        recording.digestedBytes = input.DigestedBytes();
    }
    switch (recording.read.status) {
        case ReadStatus::Ok: return ChannelsAsAsked(options, recording, error);
        case ReadStatus::Empty: error = "empty input"; break;
        case ReadStatus::NotRecognised: error = "no stream recognised"; break;
        case ReadStatus::ReadError: error = input.FailureText(); break;
        case ReadStatus::NoMemory: error = "out of memory"; break;
        case ReadStatus::Refused: error = WindowRefusal(recording.read.streamType, options.windowOptions); break;
    }
    return false;
}

int FailureExitStatus(const Recording& recording) {
    // The status alone does not tell: a missing channel is found after a reading that ended Ok,
    // and only the flag marks it as a usage error.
    return recording.read.status == ReadStatus::Refused || recording.channelRefused ? kExitUsage : kExitFailure;
}

bool SummarizeRecording(const std::string& name, const RecordingOptions& options, Summary& summary,
                        Recording& recording, std::string& error) {
    // After a failure the summary may already hold frames, but it is left unfinished.
    if (!ReadRecording(
            name, options, [&](const FrameFacts& f, int32_t) { summary.Add(f); }, recording, error))
        return false;
    summary.Finish(name, recording.read, recording.tail, recording.aviHandler);
    return true;
}

// The null pointer becomes a JSON null, a digest a JSON string.
nlohmann::ordered_json DigestOrNull(const Recording& recording) {
    if (!recording.inputDigest) return nullptr;
    return *recording.inputDigest;
}

void TellHints(const std::string& name, const Recording& recording) {
    if (recording.variantHint)
        Tell(InputLabel(name),
             "the first key frames came out malformed; if this is a variant-1 stream, read it with --variant 1");
}

}  // namespace kelvara_tool
