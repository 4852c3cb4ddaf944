/*
 * Feeds the report from the same frame facts that feed the text summary. Add describes each
 * record, gives it to the summary, and then passes the collector a report frame together with
 * whatever findings the summary has just gained. Once all records are in, Finish closes the
 * summary, takes its text and JSON, and words each placed finding from the summary's own lists.
 * Records must arrive in file order, since estimated offsets and new findings both depend on what
 * came before.
 */
#include "ModelAdapter.h"

#include <cstdio>

namespace kelvara_tool {

namespace {

std::string Plural(uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::optional<std::string> VideoCodecText(const FrameFacts& f) {
    if (!f.IsVideo() || !f.encodeType) return std::nullopt;
    const char* name = VideoCodecName(*f.encodeType);
    return name ? std::string(name) : "codec " + std::to_string(*f.encodeType);
}

std::optional<std::string> AudioText(const FrameFacts& f) {
    if (f.kind != FrameKind::Audio || !f.encodeType) return std::nullopt;
    char text[128];
    std::snprintf(text, sizeof text, "codec %d, %d channel%s, %d bits, %d Hz", *f.encodeType, *f.channels,
                  *f.channels == 1 ? "" : "s", *f.bitsPerSample, *f.sampleRate);
    return std::string(text);
}

}  // namespace

void ModelAdapter::Add(const H264_FRAME_INFO& record, int32_t streamType) {
    const FrameFacts facts = describer_.Describe(record, streamType);
    // The summary has to take the frame before NewFindings is called, or a finding would be placed
    // at the following frame.
    summary_.Add(facts);
    collector_.Add(ToReportFrame(facts, record), NewFindings());
}

ReportFrame ModelAdapter::ToReportFrame(const FrameFacts& f, const H264_FRAME_INFO& record) {
    ReportFrame frame;
    frame.index = f.index;
    frame.dropped = f.dropped;
    frame.video = f.IsVideo();
    frame.key = f.kind == FrameKind::I;
    frame.audio = f.kind == FrameKind::Audio;
    frame.payloadBytes = f.dataLen;
    frame.time = f.time;
    frame.videoCodec = VideoCodecText(f);
    if (f.IsVideo() && f.width && f.height)
        frame.pictureSize = std::to_string(*f.width) + "x" + std::to_string(*f.height);
    if (f.IsVideo() && f.frameRate) frame.frameRate = std::to_string(*f.frameRate) + " fps";
    frame.audioFormat = AudioText(f);
    // A head that the library cut in place lies in the mapped input, and its
    // distance from the start is its offset; a frame assembled across chunks,
    // or a record whose head was not its own, is taken to begin where the
    // frame before it ended.
    const uint8_t* head = record.pFrame;
    // Tests whether the head points into the mapped input; if nothing is mapped, every offset is
    // an estimate.
    const bool inMapped =
        f.described && mapped_.data != nullptr && head >= mapped_.data && head < mapped_.data + mapped_.size;
    if (inMapped) {
        frame.offset = uint64_t(head - mapped_.data);
        frame.offsetExact = true;
    } else {
        frame.offset = nextOffset_;
    }
    // A frame at 1000 that is 512 bytes long puts the next estimate at 1512. An exact offset
    // resets the estimate, so errors do not build up past it. Records without a description or
    // length leave it unchanged.
    if (frame.offset && f.described && f.frameLen > 0) nextOffset_ = *frame.offset + f.frameLen;
    return frame;
}

// Compares the length of each summary list with its length at the previous call. A dropped run
// that merely grows adds no entry, so it is flagged only at the frame where it first appears.
FindingsAtFrame ModelAdapter::NewFindings() {
    FindingsAtFrame here;
    here.droppedRun = summary_.DroppedRuns().size() > runsSeen_;
    here.sequenceBreak = summary_.SequenceBreaks().size() > breaksSeen_;
    here.timeJump = summary_.TimeJumps().size() > jumpsSeen_;
    runsSeen_ = summary_.DroppedRuns().size();
    breaksSeen_ = summary_.SequenceBreaks().size();
    jumpsSeen_ = summary_.TimeJumps().size();
    return here;
}

void ModelAdapter::Finish(const ReadResult& result, InputReport& report) {
    summary_.Finish(report.name, result);
    report.summaryText = summary_.ToText();
    report.summaryJson = summary_.ToJson();
    // The ordinal is an index into the summary's list for that kind of finding, so it has meaning
    // only together with the kind.
    for (PlacedFinding& f : collector_.Findings()) {
        switch (f.kind) {
            case FindingKind::DroppedRun: {
                const DroppedRun& d = summary_.DroppedRuns()[f.ordinal];
                // Placed at the last known time before the run, or at the first one after it when
                // the run has nothing before it.
                f.time = d.before ? d.before : d.after;
                // Both ends are included: records 12 to 14 read "3 records dropped (#12 to #14)",
                // while a single record gets no range.
                f.detail = Plural(d.last - d.first + 1, "record", "records") + " dropped";
                if (d.last != d.first)
                    f.detail += " (#" + std::to_string(d.first) + " to #" + std::to_string(d.last) + ")";
                if (d.before && d.after)
                    f.detail += " between " + FormatCivil(*d.before, true) + " and " + FormatCivil(*d.after, true);
                else if (d.before)
                    f.detail += " after " + FormatCivil(*d.before, true);
                else if (d.after)
                    f.detail += " before " + FormatCivil(*d.after, true);
                break;
            }
            case FindingKind::SequenceBreak: {
                const SequenceBreak& b = summary_.SequenceBreaks()[f.ordinal];
                f.detail = "video sequence number " + std::to_string(b.from) + " then " + std::to_string(b.to);
                break;
            }
            case FindingKind::TimeJump: {
                const TimeJump& j = summary_.TimeJumps()[f.ordinal];
                // The finding is placed at the time the clock jumped to. A forward jump gets an
                // explicit plus sign, to set it apart from a step back.
                f.time = j.to;
                f.detail = "clock " + FormatCivil(j.from, true) + " then " + FormatCivil(j.to, true) + " (" +
                           (j.to > j.from ? "+" : "") + FormatSeconds(j.to - j.from) + " s)";
                break;
            }
        }
    }
}

}  // namespace kelvara_tool
