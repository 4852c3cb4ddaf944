// Runs GStreamer pipelines in the test's process and keeps what they put
// out: every buffer that leaves the demuxer, on which pad, and the messages
// on the bus (warnings with the offsets they give, errors, the cameras named).
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kelvara_gst_test {

struct SeenBuffer {
    std::string pad;
    GstClockTime pts, dts;
    guint64 offset;
    bool discont, delta;
    std::string bytes;
    // A flush (a seek) came before it on its pad.
    bool afterFlush;

    bool operator==(const SeenBuffer& o) const {
        return pad == o.pad && pts == o.pts && dts == o.dts && offset == o.offset && discont == o.discont &&
               delta == o.delta && bytes == o.bytes;
    }
};

struct PipelineRun {
    std::vector<SeenBuffer> buffers;
    std::vector<std::string> errors;
    std::vector<std::optional<guint64>> warningOffsets;  // as the warnings' details give them
    std::vector<gint> namedChannels;                     // by the demuxer's info messages
    std::vector<std::string> tags;                       // every tag event on the pads, serialised
    bool ended = false;

    std::map<std::string, size_t> CountByPad() const {
        std::map<std::string, size_t> counts;
        for (const SeenBuffer& b : buffers) ++counts[b.pad];
        return counts;
    }
};

inline void InitGstreamer() {
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

namespace detail {

struct Watch {
    std::mutex lock;
    PipelineRun run;
    bool flushed = false;
    GstElement* pipeline = nullptr;
};

inline GstPadProbeReturn Probe(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    Watch* watch = static_cast<Watch*>(data);
    std::lock_guard<std::mutex> guard(watch->lock);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
        GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
        GstMapInfo map;
        std::string bytes;
        if (gst_buffer_map(b, &map, GST_MAP_READ)) {
            bytes.assign(reinterpret_cast<const char*>(map.data), map.size);
            gst_buffer_unmap(b, &map);
        }
        gchar* name = gst_pad_get_name(pad);
        watch->run.buffers.push_back({name, GST_BUFFER_PTS(b), GST_BUFFER_DTS(b), GST_BUFFER_OFFSET(b),
                                      GST_BUFFER_FLAG_IS_SET(b, GST_BUFFER_FLAG_DISCONT),
                                      GST_BUFFER_FLAG_IS_SET(b, GST_BUFFER_FLAG_DELTA_UNIT), bytes, watch->flushed});
        g_free(name);
    } else if (GstEvent* e = GST_PAD_PROBE_INFO_EVENT(info)) {
        if (GST_EVENT_TYPE(e) == GST_EVENT_FLUSH_STOP) watch->flushed = true;
        if (GST_EVENT_TYPE(e) == GST_EVENT_TAG) {
            GstTagList* tags = nullptr;
            gst_event_parse_tag(e, &tags);
            gchar* text = gst_tag_list_to_string(tags);
            watch->run.tags.push_back(text);
            g_free(text);
        }
    }
    return GST_PAD_PROBE_OK;
}

// Each new pad of the demuxer goes to a fakesink of its own.
inline void PadAdded(GstElement*, GstPad* pad, gpointer data) {
    Watch* watch = static_cast<Watch*>(data);
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                                           GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                      Probe, watch, nullptr);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(watch->pipeline), sink);
    GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
    gst_element_sync_state_with_parent(sink);
}

// Keeps the message; true when the pipeline is done.
inline bool Note(GstMessage* message, PipelineRun& run) {
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS: run.ended = true; return true;
        case GST_MESSAGE_ERROR: {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            run.errors.push_back(error->message);
            g_error_free(error);
            return true;
        }
        case GST_MESSAGE_WARNING: {
            const GstStructure* details = nullptr;
            gst_message_parse_warning_details(message, &details);
            guint64 offset = 0;
            if (details && gst_structure_get_uint64(details, "offset", &offset))
                run.warningOffsets.push_back(offset);
            else
                run.warningOffsets.push_back(std::nullopt);
            return false;
        }
        case GST_MESSAGE_INFO: {
            const GstStructure* details = nullptr;
            gst_message_parse_info_details(message, &details);
            gint channel = 0;
            if (details && gst_structure_get_int(details, "channel", &channel)) run.namedChannels.push_back(channel);
            return false;
        }
        default: return false;
    }
}

inline void WaitForEnd(GstElement* pipeline, PipelineRun& run) {
    GstBus* bus = gst_element_get_bus(pipeline);
    while (GstMessage* message = gst_bus_timed_pop(bus, 60 * GST_SECOND)) {
        const bool done = Note(message, run);
        gst_message_unref(message);
        if (done) break;
    }
    gst_object_unref(bus);
}

}  // namespace detail

// Runs "<source> ! kelvarademux name=d <properties>" to its end; `afterPreroll`,
// where given, is called once the pipeline has paused with its first buffers
// (to seek, say), and the pipeline then plays on.
inline PipelineRun RunDemuxer(const std::string& source, const std::string& properties = "",
                      const std::function<void(GstElement*)>& afterPreroll = {}) {
    InitGstreamer();
    const std::string description = source + " ! kelvarademux name=d " + properties;
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    detail::Watch watch;
    if (!pipeline) {
        watch.run.errors.push_back(error ? error->message : "no pipeline");
        if (error) g_error_free(error);
        return watch.run;
    }
    watch.pipeline = pipeline;
    GstElement* demuxer = gst_bin_get_by_name(GST_BIN(pipeline), "d");
    g_signal_connect(demuxer, "pad-added", G_CALLBACK(detail::PadAdded), &watch);
    if (afterPreroll) {
        // Paused, the first buffer of each pad waits in its sink.
        gst_element_set_state(pipeline, GST_STATE_PAUSED);
        for (int waited = 0; waited < 1000; ++waited) {
            {
                std::lock_guard<std::mutex> guard(watch.lock);
                if (!watch.run.buffers.empty()) break;
            }
            g_usleep(10000);
        }
        g_usleep(100000);
        afterPreroll(pipeline);
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    PipelineRun run;
    detail::WaitForEnd(pipeline, run);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(demuxer);
    gst_object_unref(pipeline);
    std::lock_guard<std::mutex> guard(watch.lock);
    watch.run.errors = run.errors;
    watch.run.warningOffsets = run.warningOffsets;
    watch.run.namedChannels = run.namedChannels;
    watch.run.ended = run.ended;
    return watch.run;
}

// Counts the buffers that reach `sink` in `count`, which must outlive the run.
inline void CountBuffers(GstElement* sink, size_t* count) {
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer data) {
            ++*static_cast<size_t*>(data);
            return GST_PAD_PROBE_OK;
        },
        count, nullptr);
    gst_object_unref(pad);
}

// Runs a whole pipeline description to its end: its errors, and the number
// of buffers that reached the element named "count".
struct Counted {
    std::vector<std::string> errors;
    size_t buffers = 0;
    bool ended = false;
};

inline Counted RunCounting(const std::string& description) {
    InitGstreamer();
    Counted counted;
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline) {
        counted.errors.push_back(error ? error->message : "no pipeline");
        if (error) g_error_free(error);
        return counted;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "count");
    CountBuffers(sink, &counted.buffers);
    gst_object_unref(sink);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    PipelineRun run;
    detail::WaitForEnd(pipeline, run);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    counted.errors = run.errors;
    counted.ended = run.ended;
    return counted;
}

}  // namespace kelvara_gst_test
