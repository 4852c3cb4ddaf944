// The GStreamer element kelvarademux over arbitrary bytes, in push mode:
// appsrc ! kelvarademux ! fakesink (one sink for each pad the element adds),
// the bytes pushed in chunks whose sizes the input chooses. The pipeline
// must end, with end-of-stream or an error message, and no buffer put out
// may be larger than the input. The element is registered in the process
// itself (its code is built into the target, with the sanitizers); appsrc
// and fakesink come from the machine's plugins, of which only their two
// libraries are scanned.
//
// Bytes 0-1 choose the two chunk sizes that the pushes alternate between;
// the rest is the stream.
#include <gst/gst.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "FuzzDriver.h"
#include "KelvaraDemux.h"

// GStreamer keeps types, caps and pad templates for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgstreamer-1.0.so\nleak:libgstbase-1.0.so\n"
           "leak:libgstapp-1.0.so\n";
}

namespace {

namespace fs = std::filesystem;
using kelvara_fuzz::Fail;

struct Run {
    GstElement* pipeline = nullptr;
    size_t inputSize = 0;
    std::atomic<bool> tooLarge{false};
};

GstPadProbeReturn CheckBuffer(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* run = static_cast<Run*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (buffer != nullptr && gst_buffer_get_size(buffer) > run->inputSize) run->tooLarge = true;
    return GST_PAD_PROBE_OK;
}

void PadAdded(GstElement*, GstPad* pad, gpointer data) {
    auto* run = static_cast<Run*>(data);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    if (sink == nullptr) Fail("no fakesink");
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(run->pipeline), sink);
    gst_element_sync_state_with_parent(sink);
    GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
    if (gst_pad_link(pad, sinkPad) != GST_PAD_LINK_OK) Fail("a pad of the element that cannot be linked");
    gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_BUFFER, CheckBuffer, run, nullptr);
    gst_object_unref(sinkPad);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A registry of the two plugins the pipeline needs besides the element.
    const fs::path scratch = fs::temp_directory_path() / ("kelvara-fuzz-gst-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    for (const char* plugin : {"libgstcoreelements.so", "libgstapp.so"}) {
        std::error_code ignored;
        fs::create_symlink(fs::path(KELVARA_GST_PLUGINS_DIR) / plugin, scratch / plugin, ignored);
    }
    setenv("GST_PLUGIN_SYSTEM_PATH_1_0", scratch.c_str(), 1);
    setenv("GST_PLUGIN_PATH_1_0", "", 1);
    setenv("GST_REGISTRY_1_0", (scratch / "registry.bin").c_str(), 1);
    setenv("GST_REGISTRY_FORK", "no", 1);
    gst_init(nullptr, nullptr);
    if (!gst_element_register(nullptr, "kelvarademux", GST_RANK_NONE, GST_TYPE_KELVARA_DEMUX))
        Fail("the element cannot be registered");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint32_t chunks[2] = {kelvara_fuzz::kChunkSizes[data[0] % 32], kelvara_fuzz::kChunkSizes[data[1] % 32]};
    const uint8_t* stream = data + 2;
    const size_t streamSize = size - 2;

    Run run;
    run.inputSize = streamSize;
    GError* error = nullptr;
    run.pipeline = gst_parse_launch("appsrc name=src stream-type=stream format=bytes ! kelvarademux name=d", &error);
    if (run.pipeline == nullptr) Fail("no pipeline");
    GstElement* source = gst_bin_get_by_name(GST_BIN(run.pipeline), "src");
    GstElement* demuxer = gst_bin_get_by_name(GST_BIN(run.pipeline), "d");
    g_signal_connect(demuxer, "pad-added", G_CALLBACK(PadAdded), &run);
    gst_element_set_state(run.pipeline, GST_STATE_PLAYING);

    for (size_t at = 0, push = 0; at < streamSize; ++push) {
        const size_t take = std::min<size_t>(chunks[push % 2], streamSize - at);
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, take, nullptr);
        gst_buffer_fill(buffer, 0, stream + at, take);
        GstFlowReturn flow = GST_FLOW_OK;
        g_signal_emit_by_name(source, "push-buffer", buffer, &flow);
        gst_buffer_unref(buffer);
        at += take;
        if (flow != GST_FLOW_OK) break;
    }
    GstFlowReturn flow = GST_FLOW_OK;
    g_signal_emit_by_name(source, "end-of-stream", &flow);

    GstBus* bus = gst_element_get_bus(run.pipeline);
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, 5 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (message == nullptr) Fail("a pipeline that neither ends nor fails");
    gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(run.pipeline, GST_STATE_NULL);
    gst_object_unref(demuxer);
    gst_object_unref(source);
    gst_object_unref(run.pipeline);
    if (run.tooLarge) Fail("a buffer put out that is larger than the input");
    return 0;
}
