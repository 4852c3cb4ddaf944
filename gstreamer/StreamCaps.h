// The caps of an output pad, from the facts of a frame in the toolkit's own
// codec names: H.264 and H.265 access units as a byte stream, G.711 and PCM
// audio with its rate and channels.
#pragma once

#include <gst/gst.h>

#include "FrameFacts.h"

namespace kelvara_gst {

// Null when the frame's codec has no caps here, or when a key frame lacks the
// picture size (a video pad starts at a key frame that gives it).
GstCaps* VideoCapsOf(const kelvara_tool::FrameFacts& keyFrame);
GstCaps* AudioCapsOf(const kelvara_tool::FrameFacts& audio);
// The bytes of one sample of all channels, for an audio frame's duration; 0
// when unknown.
int32_t AudioBytesPerFrame(const kelvara_tool::FrameFacts& audio);

}  // namespace kelvara_gst
