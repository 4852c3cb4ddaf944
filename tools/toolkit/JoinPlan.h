// The order in which several inputs are read as one recording (a recorder's
// export of a day as hourly files, or one file per event), worked out from a
// glance at each input's first and last frames before any of it is read
// whole: inputs follow each other by their first recording time, except
// that one whose video numbering carries on where another's ends (within one
// channel) follows that one whatever its clock says.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Recording.h"

namespace kelvara_tool {

// What the first and last frames of one channel of an input say.
struct ChannelGlance {
    std::optional<uint32_t> firstSequence, lastSequence;  // of its video frames
    std::optional<CivilMillis> firstTime, lastTime;
    std::optional<int32_t> videoCodec, audioCodec;  // the engine's codec numbers
    VideoCodec videoHeld = VideoCodec::Unknown;       // the codec the key frames' pictures hold
    const char* videoName = nullptr;
    const char* audioName = nullptr;
};

struct InputGlance {
    std::string name;
    bool ok = false;
    std::string error;  // why it cannot be read, where it cannot
    int32_t streamType = 0;
    TimeBase timeBase = TimeBase::Calendar;
    std::optional<CivilMillis> firstTime;
    std::map<int32_t, ChannelGlance> channels;
};

// Looks at the first and last frames of `name`: the whole of a small input,
// or its first and last few MiB. Standard input cannot be looked at twice.
InputGlance GlanceAt(const std::string& name, const RecordingOptions& options);

// The inputs that can be read, in the order they are read as one
// recording; `left` gets those that cannot be read, with the reason.
struct JoinPlan {
    std::vector<InputGlance> order;
    std::vector<InputGlance> left;
};

JoinPlan PlanJoin(const std::vector<std::string>& names, const RecordingOptions& options);

// Whether `later` carries on the video numbering of `earlier` in one of the
// channels both hold: its first number follows the other's last, or lies
// inside the other's numbers with its last beyond them (an overlap).
bool ContinuesSequence(const InputGlance& earlier, const InputGlance& later);

// The one-line reason why the inputs cannot go into one output, where they
// cannot: kinds of time that differ (a recorder's clock and offsets from the
// start), or a camera whose video or audio codec differs between inputs.
// `withAudio` is false where the audio is left out; `channel`, where given,
// is the one camera written.
std::string JoinRefusal(const std::vector<InputGlance>& order, bool withAudio, std::optional<int32_t> channel);

// Where one camera is written to standard output, whose bytes cannot be
// taken back: the refusal, when a glance at the input (a file) shows several
// cameras and `options` names none; empty otherwise. The reading refuses the
// rest, and the files it writes are discarded.
std::string SeveralCamerasAtAGlance(const std::string& name, const RecordingOptions& options);

// The files a folder holds, in the order of their names; a name that is no
// folder stands for itself.
std::vector<std::string> ExpandFolders(const std::vector<std::string>& names);

}  // namespace kelvara_tool
