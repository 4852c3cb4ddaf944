/*
 * Draws one input's timeline as inline SVG and, separately, lists the same buckets as JSON with
 * matching x coordinates. The writer first fixes the vertical layout from the channels found, then
 * appends the graph, the lanes, the marks, the axis and the legend to one string. Counts come from
 * the buckets, while exact places and details come from the collector's listed findings and
 * changes; where no listed entry falls in a bucket, a mark is placed by the bucket alone. SVG
 * paints in document order, so what is appended later covers what came before.
 */
#include "TimelineSvg.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "HtmlText.h"
#include "TimelineAxis.h"

namespace kelvara_tool {

namespace {

constexpr double kWidth = kTimelineWidth, kLeft = kPlotLeft, kPlot = kPlotWidth;
// The graph thus spans y 26 to 136; the room above it holds the change diamonds and the raised
// ends of the jump and file lines.
constexpr double kGraphTop = 26, kGraphHeight = 110, kLaneHeight = 16, kLaneGap = 6;
// The narrowest a mark over a span is drawn, however short the span, so
// that a single dropped record still shows at its place.
constexpr double kMinMarkWidth = 2;
constexpr double kLegendRow = 18;

using Json = nlohmann::ordered_json;

// One decimal is a tenth of an SVG unit, and it keeps the long paths short.
std::string Num(double v) { return Decimal(v, 1); }

// Runs of neighbouring buckets for which `holds` is true, as index pairs.
std::vector<std::pair<size_t, size_t>> Runs(const std::vector<Bucket>& buckets,
                                            const std::function<bool(const Bucket&)>& holds) {
    // If `holds` is true for buckets 0, 1 and 3, the result is (0,1) and (3,3). Both indices are
    // inclusive.
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t i = 0; i < buckets.size(); ++i) {
        if (!holds(buckets[i])) continue;
        if (!runs.empty() && runs.back().second + 1 == i)
            runs.back().second = i;
        else
            runs.emplace_back(i, i);
    }
    return runs;
}

// Writes a single timeline: the methods append to `out_` and `lanes_`, which are not cleared, so
// an instance serves for one call of Write(). The report is held by reference and must outlive it.
class TimelineWriter {
public:
    TimelineWriter(const InputReport& report, int id) : report_(report), c_(report.collector), axis_(c_), id_(id) {}

    std::string Write() {
        // Has to run first: the height and the lower ends of the marks depend on `axisY_` and
        // `bottom_`, which are 0 until then.
        LayOutLanes();
        // The second legend row begins 80 below the axis and its swatches end at 92, so a height
        // of 108 below the axis leaves a margin of 16.
        const double height = axisY_ + 90 + kLegendRow;
        out_ += "<svg class=\"timeline\" id=\"timeline-" + std::to_string(id_) + "\" viewBox=\"0 0 " + Num(kWidth) +
                " " + Num(height) + "\" width=\"" + Num(kWidth) + "\" height=\"" + Num(height) +
                "\" data-rate-unit=\"" + axis_.RateUnit() + "\" role=\"img\" aria-labelledby=\"timeline-title-" +
                std::to_string(id_) + "\">";
        out_ +=
            "<title id=\"timeline-title-" + std::to_string(id_) + "\">Timeline of " + Escape(report_.name) + "</title>";
        Defs();
        // The marks follow the graph and the lanes so that they stay visible on top of them and
        // can be pointed at for their titles.
        Graph();
        KeyFrames();
        Presence();
        Findings();
        Changes();
        FileStarts();
        TimeAxis();
        Legend();
        out_ += "</svg>";
        return out_;
    }

private:
    // One row of presence bars: a bucket is shown as filled where `holds` is true. `y` is the
    // row's top edge, set once the list of lanes is complete.
    struct Lane {
        std::string label;
        std::function<bool(const Bucket&)> holds;
        std::string fill;
        double y = 0;
    };

    // Ids are shared by the whole HTML document, so the timeline's number is added to keep one
    // timeline's `url(#...)` from picking up the pattern of another.
    std::string Pattern(const char* name) const { return std::string(name) + "-" + std::to_string(id_); }

    void LayOutLanes() {
        lanes_.push_back(
            {"audio", [](const Bucket& b) { return b.audioFrames > 0; }, "url(#" + Pattern("audio") + ")"});
        // Without known channels a single lane shows where at least one record was kept, that is,
        // where a bucket has more records than dropped ones.
        if (c_.LaneChannels().empty()) {
            lanes_.push_back({"frames kept", [](const Bucket& b) { return b.records > b.dropped; }, "#7f9cbf"});
        } else {
            for (size_t lane = 0; lane < c_.LaneChannels().size(); ++lane) {
                // The eighth lane also takes the frames of further channels, hence the plus after
                // its number.
                const bool last = lane + 1 == kChannelLanes;
                // `lane` is captured by value because the function is called from Presence(), long
                // after this loop has ended.
                lanes_.push_back({"channel " + std::to_string(c_.LaneChannels()[lane]) + (last ? "+" : ""),
                                  [lane](const Bucket& b) { return b.laneFrames[lane] > 0; }, "#7f9cbf"});
            }
        }
        // With the key-frame lane at 144, the first of these lanes lies at 166 and the next at
        // 188. Two lanes then end at 204, which is `bottom_`, and the axis is drawn at 210.
        double y = keyY_ + kLaneHeight + kLaneGap;
        for (Lane& lane : lanes_) {
            lane.y = y;
            y += kLaneHeight + kLaneGap;
        }
        bottom_ = y - kLaneGap;
        axisY_ = bottom_ + 6;
    }

    void Defs() {
        // The drop and tail patterns are tilted in opposite directions, so that they can be told
        // apart by more than their colour.
        out_ += "<defs>";
        out_ += "<pattern id=\"" + Pattern("drop") +
                "\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" patternTransform=\"rotate(45)\">"
                "<rect width=\"6\" height=\"6\" fill=\"#f6d5da\"/><line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"6\" "
                "stroke=\"#b00020\" stroke-width=\"3\"/></pattern>";
        out_ += "<pattern id=\"" + Pattern("tail") +
                "\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" patternTransform=\"rotate(-45)\">"
                "<rect width=\"6\" height=\"6\" fill=\"#e4e4e4\"/><line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"6\" "
                "stroke=\"#5a5a5a\" stroke-width=\"2\"/></pattern>";
        out_ += "<pattern id=\"" + Pattern("audio") +
                "\" width=\"4\" height=\"4\" patternUnits=\"userSpaceOnUse\"><rect width=\"4\" height=\"4\" "
                "fill=\"#e3eed9\"/><rect width=\"2\" height=\"4\" fill=\"#4f7d2a\"/></pattern>";
        out_ += "</defs>";
    }

    void Graph() {
        const auto& buckets = axis_.series.Buckets();
        double top = 0;
        for (const Bucket& b : buckets) top = std::max(top, axis_.Rate(b));
        // Rounding up gives a readable scale: a highest rate of 3700 makes the top 5000. Where
        // there is no video at all the top becomes 1, so the division by it below stays defined.
        top = NiceCeiling(top);
        const double base = kGraphTop + kGraphHeight;
        LaneLabel("video " + std::string(axis_.RateUnit()), kGraphTop + kGraphHeight / 2);
        // The scale: 0, half and the top, with light grid lines.
        for (double fraction : {0.0, 0.5, 1.0}) {
            const double y = base - fraction * kGraphHeight;
            out_ += "<line class=\"grid\" x1=\"" + Num(kLeft) + "\" y1=\"" + Num(y) + "\" x2=\"" + Num(kLeft + kPlot) +
                    "\" y2=\"" + Num(y) + "\"/>";
            out_ += "<text class=\"scale\" x=\"" + Num(kLeft - 4) + "\" y=\"" + Num(y + 4) + "\" text-anchor=\"end\">" +
                    Decimal(top * fraction, 1) + "</text>";
        }
        // The outline is a staircase: for each bucket a vertical move to its rate, then a
        // horizontal one to its end. This works because the buckets start at 0 and follow each
        // other without gaps; an empty one drops to the base line. A rate of half the top gives y
        // = 136 - 55 = 81.
        std::string path = "M" + Num(kLeft) + " " + Num(base);
        for (const Bucket& b : buckets) {
            const double y = base - kGraphHeight * axis_.Rate(b) / top;
            path += "V" + Num(y) + "H" + Num(axis_.X(axis_.BucketEnd(b)));
        }
        path += "V" + Num(base) + "Z";
        out_ += "<path class=\"bitrate\" data-top=\"" + Decimal(top, 3) + "\" d=\"" + path +
                "\" fill=\"#34568b\" fill-opacity=\"0.85\" stroke=\"#1b2f50\" stroke-width=\"0.6\"><title>video " +
                axis_.RateUnit() + ", top of scale " + Decimal(top, 1) + "</title></path>";
    }

    void KeyFrames() {
        LaneLabel("key frames", keyY_ + kLaneHeight / 2);
        std::string path;
        uint64_t keys = 0;
        for (const Bucket& b : axis_.series.Buckets()) {
            // A bucket gets one stroke, at its first key frame, however many it holds. The title
            // still counts them all: a bucket with three key frames adds one stroke and 3 to
            // `keys`.
            if (!b.firstKeyAt) continue;
            keys += b.keyFrames;
            path += "M" + Num(axis_.X(*b.firstKeyAt)) + " " + Num(keyY_) + "v" + Num(kLaneHeight);
        }
        if (path.empty()) return;
        out_ += "<path class=\"keyframes\" d=\"" + path + "\" stroke=\"#111\" stroke-width=\"1.5\"><title>" +
                std::to_string(keys) + " key frames</title></path>";
    }

    void Presence() {
        const auto& buckets = axis_.series.Buckets();
        for (const Lane& lane : lanes_) {
            LaneLabel(lane.label, lane.y + kLaneHeight / 2);
            out_ += "<rect class=\"lane\" x=\"" + Num(kLeft) + "\" y=\"" + Num(lane.y) + "\" width=\"" + Num(kPlot) +
                    "\" height=\"" + Num(kLaneHeight) + "\"/>";
            // Neighbouring buckets are joined into one bar with one title, which keeps the SVG
            // small. A gap shorter than a bucket does not show, since a single frame is enough to
            // fill the bucket.
            for (const auto& [first, last] : Runs(buckets, lane.holds)) {
                const double x0 = axis_.X(buckets[first].start), x1 = axis_.X(axis_.BucketEnd(buckets[last]));
                // A bar is at least one unit wide, so that a lone bucket in a long recording does
                // not vanish.
                out_ += "<rect class=\"present\" x=\"" + Num(x0) + "\" y=\"" + Num(lane.y) + "\" width=\"" +
                        Num(std::max(1.0, x1 - x0)) + "\" height=\"" + Num(kLaneHeight) + "\" fill=\"" + lane.fill +
                        "\"><title>" + Escape(lane.label) + ": " + Span(buckets[first], buckets[last]) +
                        "</title></rect>";
            }
        }
    }

    // "12:30:45 to 12:31:40" or "#120 to #450".
    std::string Span(const Bucket& first, const Bucket& last) const {
        if (axis_.time) {
            const auto from = axis_.TimeAt(first.start), to = axis_.TimeAt(axis_.BucketEnd(last));
            return TimeText(from, c_.Base()) + " to " + TimeText(to, c_.Base());
        }
        // The bucket end is exclusive, so the last record is one less: a start of 120 and an end
        // of 451 read "#120 to #450".
        return "#" + std::to_string(first.start) + " to #" + std::to_string(axis_.BucketEnd(last) - 1);
    }

    // The first listed finding of `kind` that lies in the buckets first..last.
    const PlacedFinding* ListedIn(FindingKind kind, const Bucket& first, const Bucket& last) const {
        for (const PlacedFinding& f : c_.Findings()) {
            const int64_t at = axis_.PositionOf(f);
            // Compares with the bucket's full width and not with its end as cut by the axis, so
            // that a finding exactly at the axis end still belongs to the last bucket.
            if (f.kind == kind && at >= first.start && at < last.start + axis_.series.Width()) return &f;
        }
        return nullptr;
    }

    std::string MarkData(const char* kind, const PlacedFinding* f) const {
        std::string data = std::string(" data-kind=\"") + kind + "\"";
        // Without a listed finding only the kind is known, and the record and time attributes are
        // left out rather than filled with a made-up place.
        if (f) {
            data += " data-record=\"" + std::to_string(f->record) + "\"";
            if (f->time) data += " data-time=\"" + FormatTime(*f->time, c_.Base()) + "\"";
        }
        return data;
    }

    std::string FindingTitle(uint64_t count, const char* one, const char* many, const PlacedFinding* f) const {
        // The count may cover more than the finding named after it: three breaks in a bucket read
        // "3 sequence breaks; first at ...", with the details of the first listed one only.
        std::string title = std::to_string(count) + " " + (count == 1 ? one : many);
        if (f)
            title += "; first at " + TimeText(f->time, c_.Base()) + ", record #" + std::to_string(f->record) + ": " +
                     f->detail;
        // The title is escaped here, details included. SpanMark() inserts titles as they are, so
        // callers that build their own must escape them, and these must not be escaped twice.
        return Escape(title);
    }

    // A hatched mark over positions from..to, at least kMinMarkWidth wide.
    void SpanMark(const char* kind, const PlacedFinding* f, int64_t from, int64_t to, const std::string& fill,
                  const char* stroke, const std::string& title) {
        // The mark grows to the right only, so its left edge stays at the true position: 500 to
        // 500.3 is drawn as 500 to 502.
        const double x0 = axis_.X(from), x1 = std::max(axis_.X(to), x0 + kMinMarkWidth);
        out_ += "<rect class=\"mark\"" + MarkData(kind, f) + " x=\"" + Num(x0) + "\" y=\"" + Num(kGraphTop) +
                "\" width=\"" + Num(x1 - x0) + "\" height=\"" + Num(bottom_ - kGraphTop) + "\" fill=\"" + fill +
                "\" fill-opacity=\"0.8\" stroke=\"" + stroke + "\"><title>" + title + "</title></rect>";
    }

    // Each listed run of dropped records over its own span, from the frame
    // before it to the next kept one; runs past the listed ones by bucket.
    void DroppedRuns() {
        const std::string fill = "url(#" + Pattern("drop") + ")";
        static const Json kNoRuns = Json::array();
        // The key is tested first because indexing a const JSON object with a missing key is
        // undefined. The static empty array gives the reference something that lives on when there
        // are no runs.
        const Json& runs = report_.summary.contains("dropped_frames") ? report_.summary["dropped_frames"] : kNoRuns;
        uint64_t listed = 0;
        int64_t afterListed = 0;
        for (const PlacedFinding& f : c_.Findings()) {
            if (f.kind != FindingKind::DroppedRun) continue;
            ++listed;
            // A run never ends before it starts, so the width stays positive even if the next kept
            // frame has an earlier position.
            const int64_t at = axis_.PositionOf(f), end = std::max(at, axis_.EndOf(f));
            // Remembers how far the listed runs reach, so that the marks by bucket below begin
            // after them and do not cover them again.
            afterListed = std::max(afterListed, end);
            // `ordinal` is the run's index in the summary's list, which holds its length. A run
            // beyond that list is counted as one record.
            const uint64_t count = f.ordinal < runs.size() ? runs[f.ordinal]["count"].get<uint64_t>() : 1;
            SpanMark("dropped", &f, at, end, fill, "#b00020",
                     FindingTitle(count, "record dropped", "records dropped", &f));
        }
        // The collector's count can exceed the number of findings listed. If both agree, every run
        // has its own mark and the buckets are not needed.
        if (listed == c_.FindingCount(FindingKind::DroppedRun)) return;
        const auto& buckets = axis_.series.Buckets();
        for (const auto& [first, last] : Runs(buckets, [&](const Bucket& b) {
                 return b.dropped > 0 && b.start + axis_.series.Width() > afterListed;
             })) {
            uint64_t count = 0;
            for (size_t i = first; i <= last; ++i) count += buckets[i].dropped;
            // With a width of 1000 and listed runs up to 4300, the bucket at 4000 still takes
            // part, but its mark starts at 4300. No finding is passed, so the title gives the
            // count without a place.
            SpanMark("dropped", nullptr, std::max(buckets[first].start, afterListed), axis_.BucketEnd(buckets[last]),
                     fill, "#b00020", FindingTitle(count, "record dropped", "records dropped", nullptr));
        }
    }

    void Findings() {
        const auto& buckets = axis_.series.Buckets();
        // Drawn first so that the thin lines for breaks, jumps and bad times lie over the hatched
        // areas and not under them.
        DroppedRuns();
        for (const PlacedFinding& f : c_.Findings()) {
            if (f.kind == FindingKind::IncompleteTail)
                SpanMark("incomplete-tail", &f, axis_.PositionOf(f), axis_.end, "url(#" + Pattern("tail") + ")",
                         "#5a5a5a", Escape("incomplete tail at the end: " + f.detail));
            // Bad times get a line for each listed finding, unlike sequence breaks and time jumps,
            // which are gathered into one line per bucket below.
            if (f.kind == FindingKind::BadTime) {
                const double x = axis_.X(axis_.PositionOf(f));
                out_ += "<line class=\"mark\"" + MarkData("bad-time", &f) + " x1=\"" + Num(x) + "\" y1=\"" +
                        Num(kGraphTop) + "\" x2=\"" + Num(x) + "\" y2=\"" + Num(bottom_) +
                        "\" stroke=\"#0b7a75\" stroke-width=\"2.5\" stroke-dasharray=\"2 2\"><title>" +
                        FindingTitle(1, "bad time", "bad times", &f) + "</title></line>";
            }
        }
        int labelled = 0;
        for (const Bucket& b : buckets) {
            if (b.sequenceBreaks > 0) {
                const PlacedFinding* f = ListedIn(FindingKind::SequenceBreak, b, b);
                // The listed finding gives the exact place. Where the list has none for this
                // bucket, the line stands at the bucket's start, which is off by less than one
                // bucket width.
                const double x = axis_.X(f ? axis_.PositionOf(*f) : b.start);
                out_ += "<line class=\"mark\"" + MarkData("sequence-break", f) + " x1=\"" + Num(x) + "\" y1=\"" +
                        Num(kGraphTop) + "\" x2=\"" + Num(x) + "\" y2=\"" + Num(bottom_) +
                        "\" stroke=\"#c25400\" stroke-width=\"2.5\" stroke-dasharray=\"5 3\"><title>" +
                        FindingTitle(b.sequenceBreaks, "sequence break", "sequence breaks", f) + "</title></line>";
            }
            if (b.timeJumps > 0) {
                const PlacedFinding* f = ListedIn(FindingKind::TimeJump, b, b);
                const double x = axis_.X(f ? axis_.PositionOf(*f) : b.start);
                out_ += "<line class=\"mark\"" + MarkData("time-jump", f) + " x1=\"" + Num(x) + "\" y1=\"" +
                        Num(kGraphTop - 6) + "\" x2=\"" + Num(x) + "\" y2=\"" + Num(bottom_) +
                        "\" stroke=\"#000\" stroke-width=\"3.5\"><title>" +
                        FindingTitle(b.timeJumps, "time jump", "time jumps", f) + "</title></line>";
                // Only the first twelve jumps with a listed finding are labelled, to keep the text
                // from piling up; further jumps still get their line and title. The order of the
                // test matters: a jump without a finding does not use up a label.
                if (f && labelled++ < 12) {
                    const std::string to = f->time ? ClockLabel(*f->time, c_.Base()) : "?";
                    out_ += "<text class=\"jump-label\" x=\"" + Num(x + 4) + "\" y=\"" + Num(kGraphTop + 10) +
                            "\">clock jump to " + to + "</text>";
                }
            }
        }
    }

    void Changes() {
        for (const Bucket& b : axis_.series.Buckets()) {
            // A bucket gets one diamond for all its changes. It stands at the first listed one,
            // and the title joins them with semicolons.
            if (b.changes == 0) continue;
            std::string title;
            double x = axis_.X(b.start);
            bool placed = false;
            for (const ParameterChange& change : c_.Changes()) {
                const int64_t at = axis_.PositionOf(change);
                if (at < b.start || at >= b.start + axis_.series.Width()) continue;
                if (!placed) x = axis_.X(at), placed = true;
                title += (title.empty() ? "" : "; ") + c_.ParameterName(change.what, change.channel) + " " +
                         change.from + " to " + change.to + " at " + TimeText(change.time, c_.Base()) + ", record #" +
                         std::to_string(change.record);
            }
            // The bucket counted changes but none of the listed ones falls in it, so the title
            // gives the number and the diamond stays at the bucket's start.
            if (title.empty()) title = std::to_string(b.changes) + " changes of stream parameters";
            // The diamond runs from y 12 to y 22, just above the graph's top at 26, so it hides
            // none of the curve.
            out_ += "<path class=\"mark\" data-kind=\"change\" d=\"M" + Num(x) + " " + Num(kGraphTop - 14) +
                    "l5 5l-5 5l-5 -5Z\" fill=\"#fff\" stroke=\"#6a1b9a\" stroke-width=\"2\"><title>" + Escape(title) +
                    "</title></path>";
        }
    }

    // Where each file of several read as one begins: a thin blue line.
    void FileStarts() {
        // The line comes from the list of files and not from the buckets, so files that begin
        // within the same bucket still get a line each.
        for (const FileMark& file : c_.Files()) {
            const double x = axis_.X(axis_.PositionOf(file));
            out_ += "<line class=\"mark\" data-kind=\"file\" x1=\"" + Num(x) + "\" y1=\"" + Num(kGraphTop - 6) +
                    "\" x2=\"" + Num(x) + "\" y2=\"" + Num(bottom_) +
                    "\" stroke=\"#1565c0\" stroke-width=\"1.5\"><title>" +
                    Escape("file " + file.name + " from record #" + std::to_string(file.record) + " at " +
                           TimeText(file.time, c_.Base())) +
                    "</title></line>";
        }
    }

    void TimeAxis() {
        const TimeBase base = c_.Base();
        const TickLabelAt labelAt = [this, base](int64_t at) -> std::optional<TickLabel> {
            // Record numbers have no date, and the empty text keeps AxisSvg() from writing a date
            // row.
            if (!axis_.time) return TickLabel{"#" + std::to_string(at), ""};
            const auto t = axis_.TimeAt(at);
            // Before the first timed frame there is nothing to count from, so the tick is drawn
            // without a label.
            if (!t) return std::nullopt;
            return TickLabel{ClockLabel(*t, base), DateLabel(*t, base)};
        };
        const std::string caption =
            !axis_.time ? "record number (this stream carries no recording times)"
            : base == TimeBase::Offset
                ? "time from the start of the file (it carries no clock: times follow its frame and sample rates)"
                : "recording time (the recorder's clock as stored; at a black line the clock jumps and the axis "
                  "reads the new clock)";
        out_ += AxisSvg(axisY_, axis_.end, axis_.TickStep(), labelAt, caption);
    }

    void Legend() {
        double y = axisY_ + 62;
        double x = kLeft;
        auto item = [&](const std::string& swatch, const char* text, double width) {
            // An item that would pass the right edge starts a new row. The plot is 830 wide: the
            // first eight items take 790, and "bad time" with its 90 would reach 880, so it opens
            // the second row.
            if (x + width > kLeft + kPlot) x = kLeft, y += kLegendRow;
            out_ += "<g class=\"legend\" transform=\"translate(" + Num(x) + " " + Num(y) + ")\">" + swatch +
                    "<text x=\"22\" y=\"10\">" + text + "</text></g>";
            x += width;
        };
        item("<rect width=\"16\" height=\"12\" fill=\"#34568b\"/>", "video rate", 95);
        item("<path d=\"M8 0v12\" stroke=\"#111\" stroke-width=\"1.5\"/>", "key frame", 90);
        item("<rect width=\"16\" height=\"12\" fill=\"url(#" + Pattern("audio") + ")\"/>", "audio", 65);
        item("<rect width=\"16\" height=\"12\" fill=\"#7f9cbf\"/>", "frames", 70);
        item("<rect width=\"16\" height=\"12\" fill=\"url(#" + Pattern("drop") + ")\" stroke=\"#b00020\"/>",
             "dropped records", 130);
        item("<path d=\"M8 0v12\" stroke=\"#c25400\" stroke-width=\"2.5\" stroke-dasharray=\"5 3\"/>", "sequence break",
             120);
        item("<path d=\"M8 0v12\" stroke=\"#000\" stroke-width=\"3.5\"/>", "time jump", 90);
        item("<path d=\"M8 1l5 5l-5 5l-5 -5Z\" fill=\"#fff\" stroke=\"#6a1b9a\" stroke-width=\"2\"/>",
             "parameter change", 130);
        item("<path d=\"M8 0v12\" stroke=\"#0b7a75\" stroke-width=\"2.5\" stroke-dasharray=\"2 2\"/>", "bad time", 90);
        item("<rect width=\"16\" height=\"12\" fill=\"url(#" + Pattern("tail") + ")\" stroke=\"#5a5a5a\"/>",
             "incomplete tail", 130);
    }

    // `y` is the middle of the lane; the added 4 lowers the baseline so that the text looks
    // centred. The label ends at x 94, which leaves room for the scale numbers that end at 126.
    void LaneLabel(const std::string& text, double y) {
        out_ += "<text class=\"lane-label\" x=\"" + Num(kLeft - 36) + "\" y=\"" + Num(y + 4) +
                "\" text-anchor=\"end\">" + Escape(text) + "</text>";
    }

    const InputReport& report_;
    // Must stay declared before `axis_`, which is built from it: members are initialized in the
    // order of declaration.
    const RecordingCollector& c_;
    TimelineAxis axis_;
    int id_;
    std::string out_;
    std::vector<Lane> lanes_;
    const double keyY_ = kGraphTop + kGraphHeight + 8;
    double bottom_ = 0, axisY_ = 0;
};

}  // namespace

// `id` has to differ between the timelines of one page, since the element ids and pattern
// references are made from it.
std::string RenderTimeline(const InputReport& report, int id) { return TimelineWriter(report, id).Write(); }

// Writes one array per bucket without keys, so the order of the eleven values is their meaning:
// left x, right x, time, records, video frames, rate, key frames, audio frames, dropped, sequence
// breaks, time jumps. No buckets give "[]".
std::string TimelineBucketsJson(const InputReport& report) {
    const TimelineAxis axis(report.collector);
    std::string out = "[";
    bool first = true;
    for (const Bucket& b : axis.series.Buckets()) {
        out += first ? "" : ",";
        first = false;
        // Where the bucket's start has no recording time, the text falls back to the position,
        // such as "#4000".
        const auto time = axis.time ? axis.TimeAt(b.start) : std::nullopt;
        out += "[" + Num(axis.X(b.start)) + "," + Num(axis.X(axis.BucketEnd(b))) + ",\"" +
               (time ? FormatTime(*time, report.collector.Base()) : "#" + std::to_string(b.start)) + "\"," +
               std::to_string(b.records) + "," + std::to_string(b.videoFrames) + "," + Decimal(axis.Rate(b), 1) + "," +
               std::to_string(b.keyFrames) + "," + std::to_string(b.audioFrames) + "," + std::to_string(b.dropped) +
               "," + std::to_string(b.sequenceBreaks) + "," + std::to_string(b.timeJumps) + "]";
    }
    return out + "]";
}

}  // namespace kelvara_tool
