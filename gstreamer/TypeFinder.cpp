#include "TypeFinder.h"

#include "ChainedHeads.h"
#include "KelvaraModule.h"

namespace kelvara_gst {

namespace {

// Looked at from the stream's start: the whole of a short file, or the
// largest of these that the source can give (a push source may have only a
// little yet). The largest hold two key frames of a high-rate recording.
constexpr guint kPeekSizes[] = {512 * 1024, 256 * 1024, 128 * 1024, 64 * 1024, 16 * 1024, 4 * 1024};
// A marginal guess for the start-code format: below the "possible" of any
// other typefinder, so that a file that another one knows goes its way.
constexpr guint kMarginal = GST_TYPE_FIND_POSSIBLE / 2;

const char* FormatField(int32_t streamType) {
    switch (streamType) {
        case STREAM_TYPE_DHAV: return "dhav";
        case STREAM_TYPE_JFAV: return "jfav";
        default: return "start-code";
    }
}

void FindType(GstTypeFind* find, gpointer) {
    const guint64 length = gst_type_find_get_length(find);
    guint size = length > 0 && length < kPeekSizes[0] ? guint(length) : 0;
    const guint8* data = size > 0 ? gst_type_find_peek(find, 0, size) : nullptr;
    for (guint i = 0; !data && i < G_N_ELEMENTS(kPeekSizes); ++i)
        if ((data = gst_type_find_peek(find, 0, kPeekSizes[i]))) size = kPeekSizes[i];
    if (!data) return;
    const ChainedHeads heads = FindChainedHeads(data, size);
    if (heads.streamType == STREAM_TYPE_AUTO) return;
    const bool magicFormat = heads.streamType == STREAM_TYPE_DHAV || heads.streamType == STREAM_TYPE_JFAV;
    gst_type_find_suggest_simple(find, magicFormat ? guint(GST_TYPE_FIND_LIKELY) : kMarginal, kRecordingCaps,
                                 "format", G_TYPE_STRING, FormatField(heads.streamType), "variant", G_TYPE_INT,
                                 heads.variant, nullptr);
}

}  // namespace

gboolean RegisterTypeFinder(GstPlugin* plugin) {
    GstCaps* caps = gst_caps_new_empty_simple(kRecordingCaps);
    // Asked before the elementary-stream typefinders of the same rank, whose
    // guess at the video inside a DHAV frame would otherwise win the tie.
    const gboolean registered =
        gst_type_find_register(plugin, kRecordingCaps, GST_RANK_PRIMARY + 1, FindType, "dav", caps, nullptr, nullptr);
    gst_caps_unref(caps);
    return registered;
}

}  // namespace kelvara_gst
