#include "TimelineAxis.h"

#include <algorithm>
#include <cmath>

namespace kelvara_tool {

TimelineAxis::TimelineAxis(const RecordingCollector& c)
    : series(c.HasTimes() ? c.ByTime() : c.ByRecord()),
      end(std::max<int64_t>(1, c.HasTimes() ? c.ClockEnd() : int64_t(c.Records()))),
      time(c.HasTimes()) {}

double TimelineAxis::X(int64_t position) const {
    return kPlotLeft + kPlotWidth * double(std::min(position, end)) / double(end);
}

int64_t TimelineAxis::BucketEnd(const Bucket& b) const { return std::min(b.start + series.Width(), end); }

double TimelineAxis::Rate(const Bucket& b) const {
    if (!time) return b.videoFrames ? double(b.videoBytes) / 1000.0 / double(b.videoFrames) : 0.0;
    const int64_t span = std::max<int64_t>(1, BucketEnd(b) - b.start);
    return double(b.videoBytes) * 8.0 / double(span);
}

std::optional<CivilMillis> TimelineAxis::TimeAt(int64_t position) const {
    const auto& buckets = series.Buckets();
    if (buckets.empty()) return std::nullopt;
    size_t i = std::min(buckets.size() - 1, size_t(std::max<int64_t>(0, position) / series.Width()));
    for (;; --i) {
        if (const auto t = buckets[i].TimeAt(position)) return t;
        if (i == 0) return std::nullopt;
    }
}

int64_t TimelineAxis::TickStep() const {
    if (time) {
        static const int64_t steps[] = {1000,    2000,    5000,     10000,    15000,    30000,
                                        60000,   120000,  300000,   600000,   900000,   1800000,
                                        3600000, 7200000, 10800000, 21600000, 43200000, 86400000};
        for (int64_t step : steps)
            if (end / step <= 8) return step;
        return int64_t(NiceCeiling(double(end) / 8.0 / 86400000.0)) * 86400000;
    }
    return std::max<int64_t>(1, int64_t(NiceCeiling(double(end) / 8.0)));
}

double NiceCeiling(double value) {
    if (value <= 0) return 1;
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= value * 0.999) return m * power;
    return 10 * power;
}

}  // namespace kelvara_tool
