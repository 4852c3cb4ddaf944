/*
 * Turns the facts of one frame into GStreamer caps: the codec name picks the media type and the
 * frame's numbers fill in its fields. Nothing is kept between calls. Caps that come back belong to
 * the caller, who has to unref them.
 */
#include "StreamCaps.h"

#include <cstring>

namespace kelvara_gst {

namespace {

// A null name matches nothing; the check comes first because strcmp must not be given null.
bool Named(const char* name, const char* wanted) { return name && std::strcmp(name, wanted) == 0; }

const char* VideoMediaType(const char* codecName) {
    if (Named(codecName, "H.264")) return "video/x-h264";
    if (Named(codecName, "H.265")) return "video/x-h265";
    return nullptr;
}

}  // namespace

GstCaps* VideoCapsOf(const kelvara_tool::FrameFacts& f) {
    const char* media = VideoMediaType(f.codecName);
    if (!media || !f.width || !f.height || *f.width <= 0 || *f.height <= 0) return nullptr;
    GstCaps* caps = gst_caps_new_simple(media, "stream-format", G_TYPE_STRING, "byte-stream", "alignment",
                                        G_TYPE_STRING, "au", "width", G_TYPE_INT, *f.width, "height", G_TYPE_INT,
                                        *f.height, nullptr);
    // The frame rate is optional: without a known one the caps still stand, with no framerate
    // field.
    if (f.frameRate && f.frameRate->Known())
        gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, int(f.frameRate->frames), int(f.frameRate->seconds),
                            nullptr);
    return caps;
}

GstCaps* AudioCapsOf(const kelvara_tool::FrameFacts& f) {
    if (!f.sampleRate || !f.channels || *f.sampleRate <= 0 || *f.channels <= 0) return nullptr;
    GstCaps* caps = nullptr;
    if (Named(f.codecName, "G.711 A-law"))
        caps = gst_caps_new_empty_simple("audio/x-alaw");
    else if (Named(f.codecName, "G.711 µ-law"))
        caps = gst_caps_new_empty_simple("audio/x-mulaw");
    else if (Named(f.codecName, "PCM") && f.bitsPerSample && (*f.bitsPerSample == 8 || *f.bitsPerSample == 16))
        caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, *f.bitsPerSample == 8 ? "U8" : "S16LE",
                                   "layout", G_TYPE_STRING, "interleaved", nullptr);
    // An unlisted codec ends here, and so does PCM of another depth, such as 24 bits.
    if (!caps) return nullptr;
    gst_caps_set_simple(caps, "rate", G_TYPE_INT, *f.sampleRate, "channels", G_TYPE_INT, *f.channels, nullptr);
    return caps;
}

int32_t AudioBytesPerFrame(const kelvara_tool::FrameFacts& f) {
    // The facts give the bits of a sample as stored (G.711 is 8-bit).
    if (!f.channels || !f.bitsPerSample || *f.channels <= 0 || *f.bitsPerSample <= 0 || *f.bitsPerSample % 8 != 0)
        return 0;
    // 16-bit stereo gives 2 * (16 / 8) = 4; a 12-bit sample has already given 0, being no whole
    // number of bytes.
    return *f.channels * (*f.bitsPerSample / 8);
}

}  // namespace kelvara_gst
