/*
 * Runs one input through ReadStream and turns each raw record into FrameFacts before a sink sees
 * it. ReadRecording keeps one describer and one VariantWatch for the whole read, and
 * SummarizeRecording builds on it by using Summary::Add as the sink. Failures come back as a false
 * return with a text in error.
 */
#include "Recording.h"

namespace kelvara_tool {

namespace {

// Video records looked at for a hint that the input is of the other variant.
constexpr uint64_t kHintVideoRecords = 16;

class VariantWatch {
public:
    explicit VariantWatch(int32_t variant) : variant_(variant) {}
    void Note(const FrameFacts& f, int32_t streamType) {
        // A dropped record that could not be described counts as video here, since its kind cannot
        // be relied on.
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

bool InChannel(const FrameFacts& f, int32_t streamType, int32_t channel) {
    // Outside the DHAV family everything counts as channel 0. Within it, a record without a
    // channel number matches no channel.
    if (FormatOf(streamType) != Format::DhavFamily) return channel == 0;
    return f.channel && *f.channel == channel;
}

}  // namespace

std::string InputLabel(const std::string& name) { return name == "-" ? "standard input" : name; }

std::string MessageLine(const std::string& text) { return "kelvara: " + text; }

std::string MessageLine(const std::string& what, const std::string& why) { return MessageLine(what + ": " + why); }

bool ReadRecording(const std::string& name, const RecordingOptions& options, const FrameSink& sink,
                   Recording& recording, std::string& error) {
    Input input;
    if (!input.Open(name, error)) {
        error = "cannot open: " + error;
        return false;
    }
    FrameDescriber describer(options.read.variant);
    VariantWatch watch(options.read.variant);
    auto onRecord = [&](const H264_FRAME_INFO& record, int32_t streamType, const FeedPosition& position) {
        // Describing and watching come before the channel filter, so both see the whole stream
        // even when the sink gets only one channel.
        const FrameFacts facts = describer.Describe(record, streamType, position);
        watch.Note(facts, streamType);
        if (options.channel && !InChannel(facts, streamType, *options.channel)) return;
        sink(facts, streamType);
    };
    auto onEnd = [&](const StreamBytes& last, const ReadResult& result) {
        // ReadStream calls this before it settles the final status, so only the stream type is
        // taken from the result here.
        recording.tail = describer.Finish(last, result.streamType);
    };
    recording.read = ReadStream(input, options.read, onRecord, onEnd);
    recording.aviHandler = describer.AviHandler();
    recording.variantHint = watch.Hint();
    switch (recording.read.status) {
        case ReadStatus::Ok: return true;
        case ReadStatus::Empty: error = "empty input"; break;
        case ReadStatus::NotRecognised: error = "no stream recognised"; break;
        case ReadStatus::ReadError: error = "read error"; break;
        case ReadStatus::NoMemory: error = "out of memory"; break;
    }
    return false;
}

// When the read fails, the summary keeps the frames already added but is not finished.
bool SummarizeRecording(const std::string& name, const RecordingOptions& options, Summary& summary,
                        Recording& recording, std::string& error) {
    if (!ReadRecording(
            name, options, [&](const FrameFacts& f, int32_t) { summary.Add(f); }, recording, error))
        return false;
    summary.Finish(name, recording.read, recording.tail, recording.aviHandler);
    return true;
}

}  // namespace kelvara_tool
