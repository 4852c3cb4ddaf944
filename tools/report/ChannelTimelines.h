// The recordings of each channel (camera) on one timeline: every input that
// holds frames of the channel, with the recorder's clock, is a span of its
// own from its first to its last recording time on that channel, labelled
// with its file name, so that the order of the recordings and the gaps
// between them show at a glance. Every channel's timeline covers the same
// stretch of time, so that the same x is the same moment on all of them.
// A page over many recordings of the same cameras (the carve's) opens with it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "InputReport.h"

namespace kelvara_tool {

// The section of the page with a timeline and a table of recordings for each
// channel; the inputs without recording clock (AVI, or no channels) are named
// below them. `reports[i]` has its own section as "input-(i + 1)".
std::string RenderChannelTimelines(const std::vector<std::unique_ptr<InputReport>>& reports);

}  // namespace kelvara_tool
