// Where things go on a timeline: the series it is drawn over (the running
// clock, or the record numbers of a stream without recording times), the x
// of a position, a bucket's video rate, the recording time along the axis
// and the spacing of its ticks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "RecordingCollector.h"

namespace kelvara_tool {

// The drawing's width and the plot's left edge and width, in SVG units.
constexpr double kTimelineWidth = 1000, kPlotLeft = 130, kPlotWidth = kTimelineWidth - kPlotLeft - 40;

struct TimelineAxis {
    const BucketSeries& series;
    int64_t end;  // position of the right edge
    bool time;    // over the running clock, not the record numbers

    explicit TimelineAxis(const RecordingCollector& c);

    double X(int64_t position) const;
    int64_t BucketEnd(const Bucket& b) const;
    int64_t PositionOf(const PlacedFinding& f) const { return time ? f.at : int64_t(f.record); }
    int64_t PositionOf(const ParameterChange& c) const { return time ? c.at : int64_t(c.record); }
    // Where a dropped run ends: at the next kept frame, or the axis' end
    // where none follows.
    int64_t EndOf(const PlacedFinding& f) const {
        if (time) return f.until.value_or(end);
        return f.untilRecord ? int64_t(*f.untilRecord) : end;
    }
    int64_t PositionOf(const FileMark& m) const { return time ? m.at : int64_t(m.record); }

    // Video rate of a bucket: kbit/s over the clock, kB per frame over records.
    double Rate(const Bucket& b) const;
    const char* RateUnit() const { return time ? "kbit/s" : "kB/frame"; }

    // The recording time at a position, from the nearest bucket at or before
    // it that holds a timed frame.
    std::optional<CivilMillis> TimeAt(int64_t position) const;

    // Positions between ticks: a round time span, or a round record count,
    // so that the axis has at most eight of them.
    int64_t TickStep() const;
};

// The smallest of 1, 2 and 5 times a power of ten that is at least `value`.
double NiceCeiling(double value);

// The x of `position` on a plot whose right edge is the position `end`.
double PlotX(int64_t position, int64_t end);

// Positions between ticks on an axis that ends at `end`: a round span of
// milliseconds where `time`, else a round count, at most eight of them.
int64_t TickStep(int64_t end, bool time);

// What a tick of an axis says: its clock (or record number) and the date it
// falls on (empty where there is none).
struct TickLabel {
    std::string clock, date;
};
// The label at a position; nothing where the position has no time.
using TickLabelAt = std::function<std::optional<TickLabel>(int64_t position)>;

// The axis under a plot as SVG: its line at `y`, a tick at every `step` up
// to `end` with its label, each date once where it changes, and `caption`
// below.
std::string AxisSvg(double y, int64_t end, int64_t step, const TickLabelAt& labelAt, const std::string& caption);

}  // namespace kelvara_tool
