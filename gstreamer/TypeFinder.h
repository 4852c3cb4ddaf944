// The typefinder: application/x-kelvara, format=dhav, jfav or start-code
// (with its variant), for a stream whose first bytes hold two whole frames
// one behind the other. DHAV and JFAV are LIKELY; the start-code format only
// a marginal guess, since its codes share their prefix with MPEG packets.
#pragma once

#include <gst/gst.h>

namespace kelvara_gst {

// The caps that the typefinder suggests and the demuxer takes.
constexpr const char* kRecordingCaps = "application/x-kelvara";

gboolean RegisterTypeFinder(GstPlugin* plugin);

}  // namespace kelvara_gst
