// kelvarademux: reads a DHAV, JFAV, start-code or AVI recording through the
// engine and puts out one pad per stream as it appears (video_N and audio_N
// for camera N), the buffers timed by the recording's own clock.
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_KELVARA_DEMUX (gst_kelvara_demux_get_type())
G_DECLARE_FINAL_TYPE(GstKelvaraDemux, gst_kelvara_demux, GST, KELVARA_DEMUX, GstElement)

G_END_DECLS
