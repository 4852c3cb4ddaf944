/*
 * Maps positions in a recording to x coordinates, rates, times and ticks, and draws the axis as
 * SVG. The constructor picks the clock or the record numbers once, and the conversions follow that
 * choice through `time`, `series` and `end`. The series is held by reference, so the collector has
 * to outlive the axis.
 */
#include "TimelineAxis.h"

#include <algorithm>
#include <cmath>

#include "HtmlText.h"

namespace kelvara_tool {

// An empty recording still gets an end of 1, so the axis has a length.
TimelineAxis::TimelineAxis(const RecordingCollector& c)
    : series(c.HasTimes() ? c.ByTime() : c.ByRecord()),
      end(std::max<int64_t>(1, c.HasTimes() ? c.ClockEnd() : int64_t(c.Records()))),
      time(c.HasTimes()) {}

double TimelineAxis::X(int64_t position) const { return PlotX(position, end); }

// The last bucket is cut at the axis end: start 4000, width 1000 and end 4300 give 4300.
int64_t TimelineAxis::BucketEnd(const Bucket& b) const { return std::min(b.start + series.Width(), end); }

double TimelineAxis::Rate(const Bucket& b) const {
    if (!time) return b.videoFrames ? double(b.videoBytes) / 1000.0 / double(b.videoFrames) : 0.0;
    const int64_t span = std::max<int64_t>(1, BucketEnd(b) - b.start);
    // Bits per millisecond equal kbit/s: 250000 bytes over 2000 ms are 1000. The cut span keeps a
    // short last bucket from looking slower than it was.
    return double(b.videoBytes) * 8.0 / double(span);
}

std::optional<CivilMillis> TimelineAxis::TimeAt(int64_t position) const {
    const auto& buckets = series.Buckets();
    if (buckets.empty()) return std::nullopt;
    // A position past the last bucket starts the search there; buckets without a timed frame are
    // then skipped backwards.
    size_t i = std::min(buckets.size() - 1, size_t(std::max<int64_t>(0, position) / series.Width()));
    for (;; --i) {
        if (const auto t = buckets[i].TimeAt(position)) return t;
        if (i == 0) return std::nullopt;
    }
}

int64_t TimelineAxis::TickStep() const { return kelvara_tool::TickStep(end, time); }

double PlotX(int64_t position, int64_t end) {
    return kPlotLeft + kPlotWidth * double(std::min(position, end)) / double(std::max<int64_t>(1, end));
}

int64_t TickStep(int64_t end, bool time) {
    if (time) {
        static const int64_t steps[] = {1000,    2000,    5000,     10000,    15000,    30000,
                                        60000,   120000,  300000,   600000,   900000,   1800000,
                                        3600000, 7200000, 10800000, 21600000, 43200000, 86400000};
        for (int64_t step : steps)
            if (end / step <= 8) return step;
        // Past the table the step is in whole days: 20 days / 8 = 2.5, rounded up to 5.
        return int64_t(NiceCeiling(double(end) / 8.0 / 86400000.0)) * 86400000;
    }
    // 1000 records / 8 = 125, so ticks stand 200 apart.
    return std::max<int64_t>(1, int64_t(NiceCeiling(double(end) / 8.0)));
}

std::string AxisSvg(double y, int64_t end, int64_t step, const TickLabelAt& labelAt, const std::string& caption) {
    const auto num = [](double v) { return Decimal(v, 1); };
    std::string out = "<line class=\"axis\" x1=\"" + num(kPlotLeft) + "\" y1=\"" + num(y) + "\" x2=\"" +
                      num(kPlotLeft + kPlotWidth) + "\" y2=\"" + num(y) + "\"/>";
    std::string lastDate;
    // The step must be positive, or the loop would not end.
    for (int64_t at = 0; at <= end; at += step) {
        const double x = PlotX(at, end);
        out += "<line class=\"tick\" x1=\"" + num(x) + "\" y1=\"" + num(y) + "\" x2=\"" + num(x) + "\" y2=\"" +
               num(y + 5) + "\"/>";
        const auto label = labelAt(at);
        if (!label) continue;
        out += "<text class=\"tick-label\" x=\"" + num(x) + "\" y=\"" + num(y + 17) + "\" text-anchor=\"middle\">" +
               label->clock + "</text>";
        if (!label->date.empty() && label->date != lastDate) {
            lastDate = label->date;
            out += "<text class=\"tick-date\" x=\"" + num(x) + "\" y=\"" + num(y + 29) + "\" text-anchor=\"middle\">" +
                   label->date + "</text>";
        }
    }
    return out + "<text class=\"caption\" x=\"" + num(kPlotLeft + kPlotWidth / 2) + "\" y=\"" + num(y + 44) +
           "\" text-anchor=\"middle\">" + caption + "</text>";
}

double NiceCeiling(double value) {
    // The logarithm needs a positive value; the 1 also lets callers divide by the result.
    if (value <= 0) return 1;
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= value * 0.999) return m * power;
    return 10 * power;
}

}  // namespace kelvara_tool
