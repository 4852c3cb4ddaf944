// One conversion in the converter module, as `kelvara convert` asks for it:
// reads the recording through the toolkit, writes the container where the
// output's rules say (a temporary file renamed at the end, or in place as
// the bytes come); says on standard error what went
// in and what the recording's integrity findings are.
#include <cstdio>
#include <string>

#include "ConvertRequest.h"
#include "Converter.h"
#include "Messages.h"
#include "Platform.h"
#include "Recording.h"
#include "SafeOutput.h"
#include "Summary.h"

namespace kelvara_tool {

namespace {

// A live stream piped in, or a file still being written: its conversion is
// written under the output's own name from the first fragment on, so that a
// conversion cut off leaves a file that plays up to its last fragment.
bool LiveInput(const ConvertRequest& request) {
    return request.recording.read.followIdleSeconds.has_value() || (request.input == "-" && !StdinIsRegularFile());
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
    const size_t breaks = json["sequence_breaks"].size(), jumps = json["time_jumps"].size();
    const size_t badTimes = json["bad_times"].size();
    if (dropped == 0 && breaks == 0 && jumps == 0 && badTimes == 0) return;
    const size_t runs = json["dropped_frames"].size();
    char text[300];
    std::snprintf(text, sizeof text,
                  "%zu dropped record%s (not written) in %zu run%s, %zu sequence break%s, %zu time jump%s, "
                  "%zu bad time%s (written at the time of the frames around %s); kelvara info lists them",
                  dropped, dropped == 1 ? "" : "s", runs, runs == 1 ? "" : "s", breaks, breaks == 1 ? "" : "s", jumps,
                  jumps == 1 ? "" : "s", badTimes, badTimes == 1 ? "" : "s", badTimes == 1 ? "it" : "them");
    Tell(input, text);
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
    std::string text = InputLabel(input) + " -> " + OutputLabel(output) + ":";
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
        Tell(InputLabel(input), std::to_string(counts.beforeKey) + " video frames before the first key frame left out");
    if (counts.newRuns > 0)
        Tell(InputLabel(input), "the recording time goes back " + std::to_string(counts.newRuns) +
                                    " time(s); each starts a new run right after the frames before it");
}

}  // namespace

int RunConvert(const ConvertRequest& request) {
    ConvertSettings settings;
    settings.inputName = InputLabel(request.input);
    settings.container = ContainerOf(request.format, request.output);
    if (settings.container.empty()) {
        Tell(OutputLabel(request.output), request.format.empty()
                                              ? "cannot tell the container from the name; give --format mp4, mkv or mov"
                                              : "--format: '" + request.format + "' is not mp4, mkv or mov");
        return kExitUsage;
    }
    if (const int refused = RefuseOutputs({request.output}, {request.input}, request.force)) return refused;
    OutputFile output;
    std::string error;
    if (!output.Open(request.output, error, LiveInput(request))) {
        Tell(OutputLabel(request.output), error);
        return kExitFailure;
    }
    settings.target = MuxTargetOf(output);
    settings.from = request.from;
    settings.to = request.to;
    settings.noAudio = request.noAudio;

    Converter converter(settings);
    Summary summary(3.0);
    auto sink = [&](const FrameFacts& facts, int32_t streamType) {
        summary.Add(facts);
        converter.Take(facts, streamType);
    };
    Recording recording;
    if (!ReadRecording(request.input, request.recording, sink, recording, error)) {
        Tell(InputLabel(request.input), error);
        return FailureExitStatus(recording);  // `output` removes its file
    }
    summary.Finish(request.input, recording.read, recording.tail, recording.aviHandler);
    TellHints(request.input, recording);
    if (!converter.Finish()) {
        Tell(request.output == "-" ? InputLabel(request.input) : request.output, converter.Error());
        return kExitFailure;
    }
    if (!output.Commit(error)) {
        Tell(output.Label(), error);
        return kExitFailure;
    }
    if (converter.TranscodesAudio())
        Tell(OutputLabel(request.output), std::string(converter.Audio()->codec.name) + " audio converted to AAC (" +
                                              settings.container + " does not hold it as it is)");
    if (!converter.OtherChannels().empty()) {
        std::string others;
        for (int32_t c : converter.OtherChannels()) others += (others.empty() ? "" : ", ") + std::to_string(c);
        Tell(InputLabel(request.input), "channel " + std::to_string(*converter.KeptChannel()) +
                                            " kept; frames of channel " + others + " left out (choose with --channel)");
    }
    ReportResult(request.input, request.output, converter);
    ReportFindings(InputLabel(request.input), summary);
    ReportCodecDisagreements(InputLabel(request.input), summary);
    return 0;
}

}  // namespace kelvara_tool
