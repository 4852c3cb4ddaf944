/*
 * Feeds each frame to the summary and, with flags for what the summary newly found there, to the
 * report's collector. When the last frame is in, Finish closes the summary, stores its document in
 * the report and writes a time or a text into the findings the collector placed. The collector
 * belongs to the caller and has to outlive the adapter. All calls of Add come before Finish.
 */
#include "ModelAdapter.h"

#include <cstdio>

#include "Messages.h"

namespace kelvara_tool {

namespace {

// Needs encodeType to be set when there is no codec name; both callers check it first.
std::string CodecText(const FrameFacts& f) {
    return f.codecName ? std::string(f.codecName) : "codec " + std::to_string(*f.encodeType);
}

std::optional<std::string> AudioText(const FrameFacts& f) {
    // The format is given whole or not at all: one missing value leaves it unset, and the
    // dereferences below rely on that.
    if (f.kind != FrameKind::Audio || !f.encodeType || !f.channels || !f.bitsPerSample || !f.sampleRate)
        return std::nullopt;
    // Compressed audio (MP3, AAC) has no stored sample width.
    const std::string width = *f.bitsPerSample > 0 ? ", " + std::to_string(*f.bitsPerSample) + " bits" : "";
    char text[160];
    std::snprintf(text, sizeof text, "%s, %d channel%s%s, %d Hz", CodecText(f).c_str(), *f.channels,
                  *f.channels == 1 ? "" : "s", width.c_str(), *f.sampleRate);
    return std::string(text);
}

// Copies what the page needs from the facts. Texts whose facts are missing stay unset, and codec,
// picture size and frame rate are filled in for video frames alone.
ReportFrame ToReportFrame(const FrameFacts& f) {
    ReportFrame frame;
    frame.index = f.index;
    frame.dropped = f.dropped;
    frame.video = f.IsVideo();
    frame.key = f.kind == FrameKind::I;
    frame.audio = f.kind == FrameKind::Audio;
    frame.payloadBytes = f.dataLen;
    frame.time = f.time;
    frame.timeBase = f.timeBase;
    frame.offset = f.offset;
    frame.channel = f.channel;
    if (f.IsVideo() && f.encodeType) frame.videoCodec = CodecText(f);
    if (f.IsVideo() && f.width && f.height)
        frame.pictureSize = std::to_string(*f.width) + "x" + std::to_string(*f.height);
    if (f.IsVideo() && f.frameRate) frame.frameRate = f.frameRate->Text() + " fps";
    frame.audioFormat = AudioText(f);
    return frame;
}

std::string ChannelText(const std::optional<int32_t>& channel) {
    return channel ? " in channel " + std::to_string(*channel) : "";
}

}  // namespace

void ModelAdapter::Add(const FrameFacts& facts) {
    // The summary has to take the frame first, since NewFindings looks for what this very call
    // added to its lists.
    summary_.Add(facts);
    collector_.Add(ToReportFrame(facts), NewFindings());
}

// Compares the length of each list of findings with its length at the previous frame, then moves
// the marks up. If 2 dropped runs were seen and the list now holds 3, the flag is set here; at the
// next frame 3 is not more than 3, so the same run is not flagged twice.
FindingsAtFrame ModelAdapter::NewFindings() {
    FindingsAtFrame here;
    here.droppedRun = summary_.DroppedRuns().size() > runsSeen_;
    here.sequenceBreak = summary_.SequenceBreaks().size() > breaksSeen_;
    here.timeJump = summary_.TimeJumps().size() > jumpsSeen_;
    here.badTime = summary_.BadTimes().size() > badTimesSeen_;
    badTimesSeen_ = summary_.BadTimes().size();
    runsSeen_ = summary_.DroppedRuns().size();
    breaksSeen_ = summary_.SequenceBreaks().size();
    jumpsSeen_ = summary_.TimeJumps().size();
    return here;
}

void ModelAdapter::Finish(const std::string& name, const Recording& recording, InputReport& report) {
    Finish(name, recording.read, recording.tail, recording.aviHandler, report);
}

void ModelAdapter::Finish(const std::string& name, const ReadResult& read, const std::optional<IncompleteTail>& tail,
                          std::optional<uint32_t> aviHandler, InputReport& report) {
    // Closes the summary before its document and its lists are read below.
    summary_.Finish(name, read, tail, aviHandler);
    report.summary = summary_.Document();
    // Added ahead of the loop, so that the tail's finding gets its text there with the others.
    if (tail) collector_.AddIncompleteTail(tail->offset);
    // Taken by reference, because the time and detail are written into the collector's own
    // entries. The ordinal is an index into the summary's list of that kind, so both sides have to
    // count the findings in the same order.
    for (PlacedFinding& f : collector_.Findings()) {
        switch (f.kind) {
            case FindingKind::DroppedRun: {
                const DroppedRun& d = summary_.DroppedRuns()[f.ordinal];
                // A run at the very start has no time before it and takes the one after; with
                // neither, the time stays unset.
                f.time = d.before ? d.before : d.after;
                // Both ends belong to the run: #5 to #7 gives 7 - 5 + 1 = 3 records.
                f.detail = Counted(d.last - d.first + 1, "record", "records") + " dropped";
                if (d.last != d.first)
                    f.detail += " (#" + std::to_string(d.first) + " to #" + std::to_string(d.last) + ")";
                // Why, as the summary counts it: "checksum" or "checksum 2, bad-tail 1".
                std::string reasons;
                for (const auto& [reason, count] : d.reasons)
                    reasons += (reasons.empty() ? "" : ", ") + reason +
                               (d.reasons.size() > 1 ? " " + std::to_string(count) : "");
                if (!reasons.empty()) f.detail += " (" + reasons + ")";
                if (d.before && d.after)
                    f.detail += " between " + TimeOf(*d.before) + " and " + TimeOf(*d.after);
                else if (d.before)
                    f.detail += " after " + TimeOf(*d.before);
                else if (d.after)
                    f.detail += " before " + TimeOf(*d.after);
                break;
            }
            case FindingKind::SequenceBreak: {
                const SequenceBreak& b = summary_.SequenceBreaks()[f.ordinal];
                f.detail = "video sequence number " + std::to_string(b.from) + " then " + std::to_string(b.to) +
                           ChannelText(b.channel);
                break;
            }
            case FindingKind::TimeJump: {
                const TimeJump& j = summary_.TimeJumps()[f.ordinal];
                // Placed at the time the clock jumped to, not the one it left.
                f.time = j.to;
                // The plus is added by hand, as a backward jump already brings its minus sign.
                f.detail = "clock " + TimeOf(j.from) + " then " + TimeOf(j.to) + " (" + (j.to > j.from ? "+" : "") +
                           FormatSeconds(j.to - j.from) + " s)" + ChannelText(j.channel);
                break;
            }
            case FindingKind::BadTime: {
                const BadTime& b = summary_.BadTimes()[f.ordinal];
                f.detail = "the head says " + TimeOf(b.stated) + ", off the clock of the frames around it; timed " +
                           TimeOf(b.time) + ChannelText(b.channel);
                break;
            }
            case FindingKind::IncompleteTail:
                // The tail can be dereferenced here because this kind of finding is added above
                // only when there is one.
                f.detail =
                    "the input ends inside a frame: " + Counted(tail->bytes, "byte", "bytes") + " of it are there";
                break;
        }
    }
}

}  // namespace kelvara_tool
