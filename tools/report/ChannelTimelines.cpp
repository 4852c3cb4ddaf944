/*
 * Draws a timeline and a table for each channel from the summaries of the inputs that were read.
 * Gather sorts the inputs into spans by channel, LayOut gives the spans x positions, rows and
 * label places, and ChannelFigure turns these into SVG and into JSON for the hover.
 * RecordingsTable lists the same spans as text. The spans have to be in time order before any of
 * this, because gaps and rows are worked out from neighbours in the list. One earliest time and
 * one length serve all the channels, which keeps their scales equal.
 */
#include "ChannelTimelines.h"

#include <algorithm>
#include <map>
#include <optional>

#include "HtmlText.h"
#include "TimeWindow.h"
#include "TimelineAxis.h"

namespace kelvara_tool {

namespace {

using Json = nlohmann::ordered_json;

constexpr double kTop = 10, kRowHeight = 20, kBarHeight = 14;
// The width a character of a span's label takes, on the wide side, so that
// labels laid out by it do not run into each other.
constexpr double kCharWidth = 6.8;
// A span whose first and last times are equal would otherwise have no width and could not be seen
// or pointed at.
constexpr double kMinSpanWidth = 2;
// Rows of one timeline; spans that find no room in them share the last ones.
constexpr size_t kMaxRows = 12;

std::string Num(double v) { return Decimal(v, 1); }

// One input's frames of one channel.
struct Span {
    // Counted from 0 over all the reports, failed ones included, so that input + 1 matches the
    // number in the section's anchor.
    size_t input;  // its place among the page's inputs
    std::string file;
    CivilMillis first, last;
    uint64_t frames;
};

// Gives a time for a string that parses as a calendar time. A missing value, text that does not
// parse and an offset from the start all give nullopt, since none of them can be placed on an axis
// of calendar moments.
std::optional<CivilMillis> CalendarTime(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    const auto point = ParseTimePoint(value.get<std::string>(), false);
    if (!point || point->base != TimeBase::Calendar) return std::nullopt;
    return point->at;
}

// The earliest and latest times mean something only when spans is not empty; until then they are
// just 0.
struct Channels {
    std::map<int64_t, std::vector<Span>> spans;  // in time order
    std::vector<size_t> untimed;                 // inputs read that are on no timeline
    CivilMillis earliest = 0, latest = 0;
};

// Walks the channel entries of each summary that was read. An input may land on several channels,
// or on none, in which case it goes to the untimed list; a failed input goes to neither.
Channels Gather(const std::vector<std::unique_ptr<InputReport>>& reports) {
    Channels channels;
    bool any = false;
    for (size_t i = 0; i < reports.size(); ++i) {
        const InputReport& r = *reports[i];
        if (!r.ok) continue;
        bool placed = false;
        if (r.summary.contains("channels"))
            for (const Json& c : r.summary["channels"]) {
                // An entry without a whole channel number is passed over, and the input's other
                // entries still count.
                if (!c.is_object() || !c.contains("channel") || !c["channel"].is_number_integer()) continue;
                const auto first = CalendarTime(c.value("first_time", Json())),
                           last = CalendarTime(c.value("last_time", Json()));
                if (!first || !last) continue;
                // Keeps the end from lying before the start where the clock ran backwards: first
                // 12:00:10 and last 12:00:05 give a span of no length at 12:00:10. Widths and
                // durations further on rely on this.
                const CivilMillis end = std::max(*first, *last);
                channels.spans[c["channel"].get<int64_t>()].push_back(
                    {i, BaseName(r.name), *first, end, c.value("frames", uint64_t(0))});
                // The first span placed sets both bounds. Comparing it with the initial 0 instead
                // would pull the earliest time down to 0 and squeeze the recordings into the right
                // end of the axis.
                channels.earliest = any ? std::min(channels.earliest, *first) : *first;
                channels.latest = any ? std::max(channels.latest, end) : end;
                any = placed = true;
            }
        if (!placed) channels.untimed.push_back(i);
    }
    // Spans with the same first time go by their last time, and full ties keep the order of the
    // inputs.
    for (auto& [channel, spans] : channels.spans)
        std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
            return a.first != b.first ? a.first < b.first : a.last < b.last;
        });
    return channels;
}

std::string InputLink(const Span& s) {
    return "<a href=\"#input-" + std::to_string(s.input + 1) + "\">" + Escape(s.file) + "</a>";
}

// What a span says when pointed at: its file, its times and the gap before it.
std::string SpanText(const Span& s, const Span* before) {
    // The qualified calls reach the SpanText of HtmlText.h that takes milliseconds; the function
    // of the same name here hides it from a plain call.
    std::string text = s.file + "\n" + FormatTime(s.first, TimeBase::Calendar) + " to " +
                       FormatTime(s.last, TimeBase::Calendar) + " (" + kelvara_tool::SpanText(s.last - s.first) +
                       "), " + std::to_string(s.frames) + (s.frames == 1 ? " frame" : " frames");
    // A start equal to the previous end counts as an overlap, as it does in the table, so a gap
    // shown is longer than zero.
    if (before && s.first > before->last)
        text += "\nafter a gap of " + kelvara_tool::SpanText(s.first - before->last);
    else if (before)
        text += "\noverlaps the recording before it";
    return text;
}

// Where the spans of one channel go: each, in time order, in the first row
// that is free where it and its label begin (the label inside the span where
// it fits, else after it, or before it at the right edge); where every row is
// taken there, without its label, and where none is free even so, in the
// row that frees first, over what is there (its tooltip, the hover and the
// table still name it).
enum class LabelPlace { None, Inside, After, Before };

struct PlacedSpan {
    double x0, x1;
    size_t row;
    LabelPlace label;
};

std::vector<PlacedSpan> LayOut(const std::vector<Span>& spans, CivilMillis earliest, int64_t end, size_t& rows) {
    std::vector<double> freeFrom;  // per row, the x where it is free again
    // Finds the first row that is free at this x. An index equal to freeFrom.size() stands for a
    // row still to be opened, and nullopt means that all 12 rows are open and taken there.
    const auto freeRow = [&freeFrom](double from) -> std::optional<size_t> {
        for (size_t row = 0; row < freeFrom.size(); ++row)
            if (freeFrom[row] <= from) return row;
        if (freeFrom.size() < kMaxRows) return freeFrom.size();
        return std::nullopt;
    };
    std::vector<PlacedSpan> placed;
    for (const Span& s : spans) {
        PlacedSpan p;
        p.x0 = PlotX(s.first - earliest, end);
        p.x1 = std::max(PlotX(s.last - earliest, end), p.x0 + kMinSpanWidth);
        // Counts bytes, so a name with multi-byte characters is taken as wider than it is.
        // "cam1.264" has 8 bytes and needs 8 * 6.8 + 8 = 62.4.
        const double labelWidth = double(s.file.size()) * kCharWidth + 8;
        // With a label of 62.4, a bar from 100 to 180 is 80 wide and holds it inside. A bar from
        // 100 to 130 puts it after, ending at 192.4, as long as that stays 4 clear of the right
        // edge; otherwise it goes before the bar.
        p.label = p.x1 - p.x0 >= labelWidth                 ? LabelPlace::Inside
                  : p.x1 + labelWidth <= kTimelineWidth - 4 ? LabelPlace::After
                                                            : LabelPlace::Before;
        // A label before the bar starts left of x0, so the row has to be free from there and not
        // just from the bar.
        std::optional<size_t> row = freeRow(p.label == LabelPlace::Before ? p.x0 - labelWidth : p.x0);
        if (!row) {
            // The second search can succeed only for a label that was to go before the bar,
            // because for the others it asks about the same x again. The label is given up in
            // either case, so the row is then taken up to the bar's end and no further.
            p.label = LabelPlace::None;
            row = freeRow(p.x0);
        }
        // Reached only when all the rows are open and busy, so freeFrom is not empty here.
        if (!row) row = size_t(std::min_element(freeFrom.begin(), freeFrom.end()) - freeFrom.begin());
        p.row = *row;
        // Opens the row that freeRow promised; the 0 is replaced just below.
        if (p.row == freeFrom.size()) freeFrom.push_back(0);
        const double taken = p.label == LabelPlace::After ? p.x1 + labelWidth : p.x1;
        // The maximum matters for a bar laid over a busy row: a short bar must not make the row
        // free earlier than what is already there. The 4 keeps neighbours apart, so a label ending
        // at 192.4 frees the row at 196.4.
        freeFrom[p.row] = std::max(freeFrom[p.row], taken + 4);
        placed.push_back(p);
    }
    rows = std::max<size_t>(1, freeFrom.size());
    return placed;
}

// One channel's timeline, and the spans' details for the page's hover.
void ChannelFigure(int64_t channel, const std::vector<Span>& spans, CivilMillis earliest, int64_t end, std::string& svg,
                   std::string& hover) {
    size_t rows = 0;
    const std::vector<PlacedSpan> placed = LayOut(spans, earliest, end, rows);
    // The height follows the rows: with 3 rows the plot ends at 10 + 60 = 70, the axis lies at 74
    // and the drawing is 130 high, which leaves 56 for the ticks and texts below the axis.
    const double plotBottom = kTop + double(rows) * kRowHeight, axisY = plotBottom + 4, height = axisY + 56;
    const std::string id = std::to_string(channel);
    const std::string name = "channel " + id;
    svg = "<svg class=\"channel-timeline\" id=\"channel-timeline-" + id + "\" data-channel=\"" + id +
          "\" viewBox=\"0 0 " + Num(kTimelineWidth) + " " + Num(height) + "\" width=\"" + Num(kTimelineWidth) +
          "\" height=\"" + Num(height) + "\" role=\"img\" aria-labelledby=\"channel-timeline-title-" + id +
          "\"><title id=\"channel-timeline-title-" + id + "\">Recordings of " + name + "</title>";
    svg += "<rect class=\"lane\" x=\"" + Num(kPlotLeft) + "\" y=\"" + Num(kTop) + "\" width=\"" + Num(kPlotWidth) +
           "\" height=\"" + Num(plotBottom - kTop) + "\"/><text class=\"lane-label\" x=\"" + Num(kPlotLeft - 8) +
           "\" y=\"" + Num(kTop + kRowHeight / 2 + 4) + "\" text-anchor=\"end\">" + name + "</text>";
    hover = "[";
    for (size_t i = 0; i < spans.size(); ++i) {
        const Span& s = spans[i];
        // LayOut gives back one entry per span in the same order, so the index pairs them.
        const PlacedSpan& p = placed[i];
        const std::string text = SpanText(s, i > 0 ? &spans[i - 1] : nullptr);
        // Centres the 14 high bar in its 20 high row: row 2 starts at 10 + 40 = 50 and its bar at
        // 53.
        const double y = kTop + double(p.row) * kRowHeight + (kRowHeight - kBarHeight) / 2;
        svg += "<a href=\"#input-" + std::to_string(s.input + 1) + "\"><g class=\"recording\" data-file=\"" +
               Escape(s.file) + "\" data-first=\"" + FormatTime(s.first, TimeBase::Calendar) + "\"><rect x=\"" +
               Num(p.x0) + "\" y=\"" + Num(y) + "\" width=\"" + Num(p.x1 - p.x0) + "\" height=\"" + Num(kBarHeight) +
               "\" fill=\"#9db7d5\" stroke=\"#34568b\" stroke-width=\"1\"/>";
        if (p.label != LabelPlace::None) {
            const bool before = p.label == LabelPlace::Before;
            const double x = p.label == LabelPlace::Inside ? p.x0 + 4 : before ? p.x0 - 4 : p.x1 + 4;
            svg += "<text class=\"span-label\" x=\"" + Num(x) + "\" y=\"" + Num(y + kBarHeight - 3) + "\"" +
                   (before ? " text-anchor=\"end\"" : "") + ">" + Escape(s.file) + "</text>";
        }
        // The same text serves as the tooltip and as the last item of the hover entry, which reads
        // left, right, top, bottom, text in the drawing's own units.
        svg += "<title>" + Escape(text) + "</title></g></a>";
        // A name that is no UTF-8 is shown with replacement characters.
        hover +=
            std::string(i ? "," : "") +
            Json::array({p.x0, p.x1, y, y + kBarHeight, text}).dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    hover += "]";
    // Axis positions count milliseconds from the earliest recording, so that time is added back to
    // get the clock and date to print.
    const TickLabelAt labelAt = [earliest](int64_t at) -> std::optional<TickLabel> {
        return TickLabel{ClockLabel(earliest + at, TimeBase::Calendar), DateLabel(earliest + at, TimeBase::Calendar)};
    };
    svg += AxisSvg(axisY, end, TickStep(end, true), labelAt,
                   "recording time (the recorder's clock as stored; the same stretch on every channel)") +
           "</svg>";
}

std::string RecordingsTable(const std::vector<Span>& spans) {
    std::string out =
        "<table class=\"channel-recordings\"><tr><th>file</th><th>first recording time</th>"
        "<th>last recording time</th><th>span</th><th>gap before</th><th>frames</th></tr>";
    for (size_t i = 0; i < spans.size(); ++i) {
        const Span& s = spans[i];
        // The first recording of a channel has nothing before it and keeps the dash.
        std::string gap = "-";
        if (i > 0) {
            const CivilMillis before = spans[i - 1].last;
            gap = s.first > before ? kelvara_tool::SpanText(s.first - before) : "overlaps";
        }
        out += "<tr class=\"channel-recording\"><td>" + InputLink(s) + "</td><td class=\"time\">" +
               FormatTime(s.first, TimeBase::Calendar) + "</td><td class=\"time\">" +
               FormatTime(s.last, TimeBase::Calendar) + "</td><td class=\"num\">" +
               kelvara_tool::SpanText(s.last - s.first) + "</td><td class=\"num\">" + gap + "</td><td class=\"num\">" +
               std::to_string(s.frames) + "</td></tr>";
    }
    return out + "</table>";
}

}  // namespace

std::string RenderChannelTimelines(const std::vector<std::unique_ptr<InputReport>>& reports) {
    const Channels channels = Gather(reports);
    std::string out = "<section class=\"channels\" id=\"channels\"><h2>Recordings by channel</h2><p class=\"lead\">";
    if (channels.spans.empty()) {
        out += "No recording carries the recorder's clock and a channel.</p>";
    } else {
        // The axis length below is this span plus a fiftieth of it, but at least a second more: an
        // hour, 3600000 ms, becomes 3672000, and a single moment becomes 1000, so the length is
        // never zero.
        const int64_t span = channels.latest - channels.earliest;
        // A little room after the last recording, so that it does not end on
        // the frame's edge.
        const int64_t end = std::max<int64_t>(1000, span + std::max<int64_t>(1000, span / 50));
        out += std::to_string(channels.spans.size()) + (channels.spans.size() == 1 ? " channel" : " channels") +
               ", recorded from " + FormatCivil(channels.earliest, true) + " to " + FormatCivil(channels.latest, true) +
               ". Each recording is a span from its first to its last frame of the channel; the space between "
               "spans is time of which no recording survives here. Point at a span for its details, or follow it "
               "to its section.</p>";
        // The map yields the channels in ascending number.
        for (const auto& [channel, spans] : channels.spans) {
            std::string svg, hover;
            ChannelFigure(channel, spans, channels.earliest, end, svg, hover);
            // The same id stands in the figure's data-spans and on the script element, which ties
            // a drawing to its hover data; the two have to change together.
            const std::string id = "spans-channel-" + std::to_string(channel);
            out += "<h3>Channel " + std::to_string(channel) + ": " + std::to_string(spans.size()) +
                   (spans.size() == 1 ? " recording" : " recordings") + "</h3><div class=\"figure\" data-spans=\"" +
                   id + "\">" + svg + "</div><script type=\"application/json\" id=\"" + id + "\">" + ScriptData(hover) +
                   "</script>" + RecordingsTable(spans);
        }
    }
    // Stands outside the branch above, so these inputs are named even when there is no timeline at
    // all.
    if (!channels.untimed.empty()) {
        out += "<p class=\"untimed\">Without the recorder's clock or a channel, so on no timeline: ";
        for (size_t i = 0; i < channels.untimed.size(); ++i) {
            const size_t input = channels.untimed[i];
            out += std::string(i ? ", " : "") + "<a href=\"#input-" + std::to_string(input + 1) + "\">" +
                   Escape(BaseName(reports[input]->name)) + "</a>";
        }
        out += ".</p>";
    }
    return out + "</section>";
}

}  // namespace kelvara_tool
