/*
 * Bytes reach the streams by one of two ways: in pull mode a task on the sink pad runs PullLoop,
 * which fetches by offset, and in push mode upstream calls SinkChain. Both hand them to
 * DemuxStreams::Push, and the flow it returns decides whether reading goes on. StartReading has to
 * come before the first bytes. Only pull mode can jump about in the input, so only there are the
 * duration looked for and seeks by time done. The object lock guards the properties and the
 * duration; the sink pad's stream lock keeps a seek and the pull loop apart.
 */
#include "KelvaraDemux.h"

#include <vector>

#include "DemuxStreams.h"
#include "SeekSearch.h"
#include "TypeFinder.h"

GST_DEBUG_CATEGORY_STATIC(kelvara_demux_debug);
#define GST_CAT_DEFAULT kelvara_demux_debug

namespace {

using kelvara_gst::DemuxStreams;
using kelvara_gst::kFirstCamera;

// Pulled from upstream at each step in pull mode.
constexpr guint kPullSize = 64 * 1024;

GstStaticPadTemplate kSinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("application/x-kelvara"));
GstStaticPadTemplate kVideoTemplate = GST_STATIC_PAD_TEMPLATE(
    "video_%u", GST_PAD_SRC, GST_PAD_SOMETIMES,
    GST_STATIC_CAPS("video/x-h264, stream-format=(string)byte-stream, alignment=(string)au; "
                    "video/x-h265, stream-format=(string)byte-stream, alignment=(string)au"));
GstStaticPadTemplate kAudioTemplate =
    GST_STATIC_PAD_TEMPLATE("audio_%u", GST_PAD_SRC, GST_PAD_SOMETIMES,
                            GST_STATIC_CAPS("audio/x-alaw; audio/x-mulaw; audio/x-raw, format=(string){ U8, S16LE }, "
                                            "layout=(string)interleaved"));

gboolean SourceEvent(GstPad* pad, GstObject* parent, GstEvent* event);
gboolean SourceQuery(GstPad* pad, GstObject* parent, GstQuery* query);

}  // namespace

// GObject allocates this struct and runs no C++ constructors for its members, so every field is
// set in gst_kelvara_demux_init, and streams is a plain pointer made there and deleted in
// Finalize.
struct _GstKelvaraDemux {
    GstElement parent;
    GstPad* sinkpad;
    DemuxStreams* streams;  // what the reading puts out
    gint channel;  // property
    gint variant;  // property, or the caps' variant
    bool pullMode;
    // Moved on by PullLoop and set anew by Seek, which holds the sink pad's stream lock while it
    // does so. The searches pull at offsets of their own and leave it alone.
    guint64 offset;  // of the next byte pulled
    // Every sink passes the same seek upstream: it is done once.
    guint32 lastSeek;
    // In pull mode, from the recording's last frames; -1 while unknown.
    gint64 duration;
    // Set once the search has been made or cannot be made, so that a recording without a usable
    // end is not searched again after every piece.
    bool durationLooked;
};

G_DEFINE_TYPE(GstKelvaraDemux, gst_kelvara_demux, GST_TYPE_ELEMENT)

namespace {

// Property ids start at 1 because GObject keeps 0 for itself.
enum { kPropChannel = 1, kPropVariant };

GstKelvaraDemux* DemuxOf(GstObject* parent) { return GST_KELVARA_DEMUX(parent); }

// The application may set the properties from another thread, so they are copied under the object
// lock. That lock is not recursive and is let go before the streams are called.
void StartReading(GstKelvaraDemux* self) {
    GST_OBJECT_LOCK(self);
    const gint channel = self->channel, variant = self->variant;
    GST_OBJECT_UNLOCK(self);
    self->offset = 0;
    GST_OBJECT_LOCK(self);
    self->duration = -1;
    GST_OBJECT_UNLOCK(self);
    self->durationLooked = false;
    self->streams->Start(channel, variant);
}

// Stops the pull task where the flow says so, ending the streams.
void PauseOn(GstKelvaraDemux* self, GstFlowReturn flow) {
    GST_DEBUG_OBJECT(self, "pausing: %s", gst_flow_get_name(flow));
    gst_pad_pause_task(self->sinkpad);
    // A flush or a shutdown is under way, not an end: the streams stay open, and after a flushing
    // seek the task is started again by Seek.
    if (flow == GST_FLOW_FLUSHING) return;
    if (flow == GST_FLOW_EOS) {
        self->streams->End();
        return;
    }
    // Flow values are ordered: EOS is -3 and the real errors lie below it, such as not-negotiated
    // at -4 and error at -5. Not-linked is -1, above EOS, and so has to be named. The end of
    // stream pushed after the error message keeps downstream from waiting for more data.
    if (flow == GST_FLOW_NOT_LINKED || flow < GST_FLOW_EOS) {
        GST_ELEMENT_FLOW_ERROR(self, flow);
        self->streams->PushEverywhere(gst_event_new_eos());
    }
}

// Brings bytes for a search of the recording's own times from upstream.
bool PullBytes(GstKelvaraDemux* self, uint64_t offset, size_t length, std::vector<uint8_t>& bytes) {
    bytes.clear();
    GstBuffer* buffer = nullptr;
    const GstFlowReturn flow = gst_pad_pull_range(self->sinkpad, offset, guint(length), &buffer);
    // An offset at or past the end is no failure: the answer is true with no bytes, which the
    // search takes as the end of the input.
    if (flow == GST_FLOW_EOS) return true;
    if (flow != GST_FLOW_OK) return false;
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        bytes.assign(map.data, map.data + map.size);
        gst_buffer_unmap(buffer, &map);
    }
    gst_buffer_unref(buffer);
    return true;
}

// The source borrows the element and is used up within the call that makes it. It pulls on the
// sink pad, so it may run only where PullLoop cannot pull at the same time: inside the loop
// itself, or under the stream lock.
kelvara_gst::ByteSource Upstream(GstKelvaraDemux* self) {
    return [self](uint64_t offset, size_t length, std::vector<uint8_t>& bytes) {
        return PullBytes(self, offset, length, bytes);
    };
}

// Once the reading has its first frames, the recording's last frames give its
// duration.
void LookForDuration(GstKelvaraDemux* self) {
    gint64 size = -1;
    kelvara_gst::SeekScope scope;
    // Without a size in bytes there is no end to search from, and asking again would not help, so
    // the search is given up for this reading.
    if (!gst_pad_peer_query_duration(self->sinkpad, GST_FORMAT_BYTES, &size) || size <= 0) {
        self->durationLooked = true;
        return;
    }
    // The streams cannot describe the recording yet. durationLooked stays false, and PullLoop
    // tries again after its next piece.
    if (!self->streams->SeekScope(uint64_t(size), scope)) return;
    self->durationLooked = true;
    const auto end = kelvara_gst::FindRecordingEnd(Upstream(self), scope);
    if (!end) return;
    GST_OBJECT_LOCK(self);
    // The duration runs to the end of the last frame, not to its start. If that frame lies at
    // 60,000 ms and the rate is 25 frames a second, frameMillis is 40 and the result is 60,040 ms,
    // or 60,040,000,000 ns. SourceQuery reads the value from other threads, hence the lock.
    self->duration = gint64(self->streams->BufferMillis(end->lastTime) + end->frameMillis) * gint64(GST_MSECOND);
    GST_OBJECT_UNLOCK(self);
    gst_element_post_message(GST_ELEMENT(self), gst_message_new_duration_changed(GST_OBJECT(self)));
}

// One turn of the sink pad's task, which GStreamer repeats with the pad's stream lock held until
// PauseOn, Seek or a mode change stops it.
void PullLoop(GstPad* sinkpad) {
    GstKelvaraDemux* self = GST_KELVARA_DEMUX(GST_PAD_PARENT(sinkpad));
    GstBuffer* buffer = nullptr;
    GstFlowReturn flow = gst_pad_pull_range(sinkpad, self->offset, kPullSize, &buffer);
    if (flow != GST_FLOW_OK) {
        PauseOn(self, flow);
        return;
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        gst_buffer_unref(buffer);
        PauseOn(self, GST_FLOW_ERROR);
        return;
    }
    // Counted by what came, not by what was asked for. In an input of 100,000 bytes the first pull
    // brings 65,536 and the second 34,464; the third, at offset 100,000, meets the end.
    self->offset += map.size;
    const bool ended = map.size == 0;
    flow = self->streams->Push(map.data, map.size);
    gst_buffer_unmap(buffer, &map);
    gst_buffer_unref(buffer);
    // An empty buffer would leave the offset where it is and the same pull would repeat for ever,
    // so it counts as the end. A failure from Push keeps its own flow value.
    if (ended && flow == GST_FLOW_OK) flow = GST_FLOW_EOS;
    if (flow == GST_FLOW_OK && !self->durationLooked) LookForDuration(self);
    if (flow != GST_FLOW_OK) PauseOn(self, flow);
}

// The typefinder's variant reads the start-code format as it found it; true
// when the caps give one.
bool TakeVariant(GstKelvaraDemux* self, GstCaps* caps) {
    gint variant = 0;
    // Null or empty caps have no first structure to ask for.
    const GstStructure* s = caps && !gst_caps_is_empty(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
    if (!s || !gst_structure_get_int(s, "variant", &variant)) return false;
    GST_OBJECT_LOCK(self);
    self->variant = variant;
    GST_OBJECT_UNLOCK(self);
    return true;
}

// The chain function owns the buffer, so it is released on both ways out. The streams' flow goes
// back to upstream, which stops pushing when it is not OK.
GstFlowReturn SinkChain(GstPad*, GstObject* parent, GstBuffer* buffer) {
    GstKelvaraDemux* self = DemuxOf(parent);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        gst_buffer_unref(buffer);
        return GST_FLOW_ERROR;
    }
    const GstFlowReturn flow = self->streams->Push(map.data, map.size);
    gst_buffer_unmap(buffer, &map);
    gst_buffer_unref(buffer);
    return flow;
}

gboolean SinkEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    GstKelvaraDemux* self = DemuxOf(parent);
    switch (GST_EVENT_TYPE(event)) {
        case GST_EVENT_CAPS: {
            GstCaps* caps = nullptr;
            gst_event_parse_caps(event, &caps);
            // Reading was already started by ChangeState with the variant known then, so it starts
            // afresh with the one from the caps. Once there are outputs a restart would disturb
            // them; the variant is then only kept for the next start.
            if (TakeVariant(self, caps) && !self->streams->HasOutputs()) StartReading(self);
            gst_event_unref(event);
            return TRUE;
        }
        case GST_EVENT_EOS:
            // The end is not passed on as it came: End closes the streams, as it does in pull
            // mode.
            self->streams->End();
            gst_event_unref(event);
            return TRUE;
        // The element makes its own stream starts and time segments.
        case GST_EVENT_STREAM_START:
        case GST_EVENT_SEGMENT:
            gst_event_unref(event);
            return TRUE;
        case GST_EVENT_FLUSH_STOP:
            // Upstream moved in its bytes: the frame in hand is forgotten and
            // the pads go on from the next head found.
            if (!self->pullMode) self->streams->AfterFlush();
            return gst_pad_event_default(pad, parent, event);
        default: return gst_pad_event_default(pad, parent, event);
    }
}

// Pull mode is taken only when upstream can also seek, since the duration and the key frame
// searches read far from the current offset. If upstream does not answer the query, the pad is
// pushed to.
gboolean SinkActivate(GstPad* sinkpad, GstObject*) {
    GstQuery* query = gst_query_new_scheduling();
    bool pull = false;
    if (gst_pad_peer_query(sinkpad, query))
        pull = gst_query_has_scheduling_mode_with_flags(query, GST_PAD_MODE_PULL, GST_SCHEDULING_FLAG_SEEKABLE);
    gst_query_unref(query);
    return gst_pad_activate_mode(sinkpad, pull ? GST_PAD_MODE_PULL : GST_PAD_MODE_PUSH, TRUE);
}

gboolean SinkActivateMode(GstPad* sinkpad, GstObject* parent, GstPadMode mode, gboolean active) {
    GstKelvaraDemux* self = DemuxOf(parent);
    if (mode == GST_PAD_MODE_PUSH) {
        self->pullMode = false;
        return TRUE;
    }
    if (mode != GST_PAD_MODE_PULL) return FALSE;
    if (!active) return gst_pad_stop_task(sinkpad);
    self->pullMode = true;
    // Pulled bytes come without a caps event: the caps are asked for.
    GstCaps* caps = gst_pad_peer_query_caps(sinkpad, nullptr);
    // Caps that are not fixed may still stand for several variants, so nothing is taken from them
    // and the property's value holds.
    if (caps && gst_caps_is_fixed(caps)) TakeVariant(self, caps);
    if (caps) gst_caps_unref(caps);
    // The task may run as soon as it is started, so the offset and the streams have to be ready
    // before that.
    StartReading(self);
    return gst_pad_start_task(sinkpad, GstTaskFunction(PullLoop), sinkpad, nullptr);
}

// A seek by time in pull mode: the reading goes on from the last key frame
// recorded at or before the segment's start.
gboolean Seek(GstKelvaraDemux* self, GstEvent* event) {
    gdouble rate = 1.0;
    GstFormat format;
    GstSeekFlags flags;
    GstSeekType startType, stopType;
    gint64 start = 0, stop = 0;
    gst_event_parse_seek(event, &rate, &format, &flags, &startType, &start, &stopType, &stop);
    // Backward playback, formats other than time and seeks in push mode are refused before
    // anything is flushed or paused.
    if (!self->pullMode || format != GST_FORMAT_TIME || rate <= 0) return FALSE;
    const guint32 seqnum = gst_event_get_seqnum(event);
    // With one video and one audio sink the same seek comes in twice under one sequence number;
    // the second is answered as done without a second flush.
    if (seqnum == self->lastSeek) return TRUE;
    self->lastSeek = seqnum;
    const bool flush = flags & GST_SEEK_FLAG_FLUSH;
    // Flush start goes both ways, upstream to break off a waiting pull and downstream to free a
    // blocked push; otherwise the stream lock below might never come free. Pushing an event gives
    // it away, hence the extra reference for the first of the two. Without a flush the task is
    // paused and its current turn runs out.
    if (flush) {
        GstEvent* flushStart = gst_event_new_flush_start();
        gst_event_set_seqnum(flushStart, seqnum);
        gst_pad_push_event(self->sinkpad, gst_event_ref(flushStart));
        self->streams->PushEverywhere(flushStart);
    } else {
        gst_pad_pause_task(self->sinkpad);
    }
    // From here on no turn of PullLoop is running, so the offset and the streams can be changed.
    GST_PAD_STREAM_LOCK(self->sinkpad);
    // Flushing has to end before the search below, because a flushing pad refuses to pull.
    if (flush) {
        GstEvent* flushStop = gst_event_new_flush_stop(TRUE);
        gst_event_set_seqnum(flushStop, seqnum);
        gst_pad_push_event(self->sinkpad, gst_event_ref(flushStop));
        self->streams->PushEverywhere(flushStop);
    }
    // The seek is worked out on a copy. The streams take it over only through Restart, so a seek
    // that cannot be done leaves their segment as it was.
    GstSegment segment = self->streams->Segment();
    gboolean update = FALSE;
    gst_segment_do_seek(&segment, rate, format, flags, startType, guint64(start), stopType, guint64(stop), &update);
    gint64 size = -1;
    kelvara_gst::SeekScope scope;
    bool done = gst_pad_peer_query_duration(self->sinkpad, GST_FORMAT_BYTES, &size) && size > 0 &&
                self->streams->SeekScope(uint64_t(size), scope);
    if (done) {
        // The segment counts nanoseconds from the start of the output, the search needs the
        // recording's clock: a start of 90,500,000,000 ns is 90,500 ms, which RecordingTime turns
        // into a civil time.
        const kelvara_tool::CivilMillis target = self->streams->RecordingTime(int64_t(segment.start / GST_MSECOND));
        const auto key = kelvara_gst::FindKeyFrameBefore(Upstream(self), scope, target);
        // When the search finds no key frame, reading begins again at the first byte.
        self->offset = key ? key->offset : 0;
        GST_DEBUG_OBJECT(self, "seek to %" GST_TIME_FORMAT ": reading from offset %" G_GUINT64_FORMAT,
                         GST_TIME_ARGS(segment.start), self->offset);
        self->streams->Restart(self->offset, segment);
    }
    // The task is started even when the seek was not done, since it was paused or flushed above
    // and reading would otherwise stand still.
    gst_pad_start_task(self->sinkpad, GstTaskFunction(PullLoop), self->sinkpad, nullptr);
    GST_PAD_STREAM_UNLOCK(self->sinkpad);
    return done;
}

gboolean SourceEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
        // Seek only reads the event, so it is released here. It is not passed upstream, whatever
        // the outcome.
        const gboolean done = Seek(DemuxOf(parent), event);
        gst_event_unref(event);
        return done;
    }
    return gst_pad_event_default(pad, parent, event);
}

gboolean SourceQuery(GstPad* pad, GstObject* parent, GstQuery* query) {
    GstKelvaraDemux* self = DemuxOf(parent);
    if (GST_QUERY_TYPE(query) == GST_QUERY_SEEKING) {
        GstFormat format;
        gst_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
        // The end of the range is given as -1, unknown.
        gst_query_set_seeking(query, format, format == GST_FORMAT_TIME && self->pullMode, 0, -1);
        return TRUE;
    }
    if (GST_QUERY_TYPE(query) == GST_QUERY_DURATION) {
        GstFormat format;
        gst_query_parse_duration(query, &format, nullptr);
        GST_OBJECT_LOCK(self);
        const gint64 duration = self->duration;
        GST_OBJECT_UNLOCK(self);
        // While the duration is unknown, or for another format, the query goes on to the default
        // handling.
        if (format == GST_FORMAT_TIME && duration >= 0) {
            gst_query_set_duration(query, format, duration);
            return TRUE;
        }
    }
    return gst_pad_query_default(pad, parent, query);
}

GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition) {
    GstKelvaraDemux* self = GST_KELVARA_DEMUX(element);
    // Done before the parent class activates the pads, because in push mode bytes may come as soon
    // as the sink pad is active. For pull mode SinkActivateMode starts the reading.
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED && !self->pullMode) StartReading(self);
    const GstStateChangeReturn result =
        GST_ELEMENT_CLASS(gst_kelvara_demux_parent_class)->change_state(element, transition);
    // The parent class has deactivated the pads by now, so no streaming thread is still inside the
    // streams.
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) self->streams->Clear();
    return result;
}

// A new value is only stored here; it takes effect at the next StartReading.
void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* property) {
    GstKelvaraDemux* self = GST_KELVARA_DEMUX(object);
    GST_OBJECT_LOCK(self);
    if (id == kPropChannel)
        self->channel = g_value_get_int(value);
    else if (id == kPropVariant)
        self->variant = g_value_get_int(value);
    else
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, property);
    GST_OBJECT_UNLOCK(self);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* property) {
    GstKelvaraDemux* self = GST_KELVARA_DEMUX(object);
    GST_OBJECT_LOCK(self);
    if (id == kPropChannel)
        g_value_set_int(value, self->channel);
    else if (id == kPropVariant)
        g_value_set_int(value, self->variant);
    else
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, property);
    GST_OBJECT_UNLOCK(self);
}

void Finalize(GObject* object) {
    delete GST_KELVARA_DEMUX(object)->streams;
    G_OBJECT_CLASS(gst_kelvara_demux_parent_class)->finalize(object);
}

}  // namespace

static void gst_kelvara_demux_class_init(GstKelvaraDemuxClass* klass) {
    GST_DEBUG_CATEGORY_INIT(kelvara_demux_debug, "kelvarademux", 0, "DHAV, JFAV and start-code demuxer");
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    objectClass->set_property = SetProperty;
    objectClass->get_property = GetProperty;
    objectClass->finalize = Finalize;
    // Both properties are marked as changeable up to the READY state, which fits StartReading
    // being the place where they are read.
    g_object_class_install_property(
        objectClass, kPropChannel,
        g_param_spec_int("channel", "Camera",
                         "The camera whose streams are put out: -2 the first one the recording shows, -1 every "
                         "camera (video_N and audio_N for camera N)",
                         kFirstCamera, 255, kFirstCamera,
                         GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY)));
    g_object_class_install_property(
        objectClass, kPropVariant,
        g_param_spec_int("variant", "Start-code variant",
                         "The codes of the start-code format (and of JFAV) the recording uses; the typefinder's caps "
                         "give it when it found one",
                         0, 1, 0, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY)));
    elementClass->change_state = ChangeState;
    gst_element_class_add_static_pad_template(elementClass, &kSinkTemplate);
    gst_element_class_add_static_pad_template(elementClass, &kVideoTemplate);
    gst_element_class_add_static_pad_template(elementClass, &kAudioTemplate);
    gst_element_class_set_static_metadata(elementClass, "DHAV, JFAV and start-code demuxer", "Codec/Demuxer",
                                          "Puts out the video and audio of DHAV, JFAV, start-code and AVI recordings, "
                                          "timed by the recording's clock",
                                          "KelvaraModule");
}

static void gst_kelvara_demux_init(GstKelvaraDemux* self) {
    self->channel = kFirstCamera;
    self->variant = 0;
    self->pullMode = false;
    self->offset = 0;
    // No event carries this number, so the first seek is never taken for a repeated one.
    self->lastSeek = GST_SEQNUM_INVALID;
    self->duration = -1;
    self->durationLooked = false;
    // The two handlers are passed along for the source pads, so that seeks and queries arriving
    // there come back to this element.
    self->streams = new DemuxStreams(GST_ELEMENT(self), SourceEvent, SourceQuery);
    self->sinkpad = gst_pad_new_from_static_template(&kSinkTemplate, "sink");
    gst_pad_set_chain_function(self->sinkpad, SinkChain);
    gst_pad_set_event_function(self->sinkpad, SinkEvent);
    gst_pad_set_activate_function(self->sinkpad, SinkActivate);
    gst_pad_set_activatemode_function(self->sinkpad, SinkActivateMode);
    gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);
}
