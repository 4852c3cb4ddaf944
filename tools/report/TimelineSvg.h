// One input's timeline as inline SVG: video bitrate over recording time, key
// frames, audio and frame presence per channel, and the findings and parameter
// changes marked where they happen, with an axis of real times and a legend.
// Every mark carries a native tooltip, so nothing needs a script to read.
#pragma once

#include <string>

#include "InputReport.h"

namespace kelvara_tool {

// `id` tells the timelines of one page apart (pattern and element ids).
std::string RenderTimeline(const InputReport& report, int id);

// The buckets of the timeline as a JSON array, for the page's hover details:
// [x from, x to, first time, records, video frames, video rate, key frames,
// audio frames, dropped, sequence breaks, time jumps] per bucket.
std::string TimelineBucketsJson(const InputReport& report);

}  // namespace kelvara_tool
