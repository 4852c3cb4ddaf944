#include "KelvaraDemux.h"

#include <gst/base/gstflowcombiner.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "BufferClock.h"
#include "Findings.h"
#include "ParameterSets.h"
#include "PushReading.h"
#include "SeekSearch.h"
#include "StreamCaps.h"
#include "TypeFinder.h"

GST_DEBUG_CATEGORY_STATIC(kelvara_demux_debug);
#define GST_CAT_DEFAULT kelvara_demux_debug

namespace {

using kelvara_gst::PushReading;
using kelvara_tool::FrameFacts;
using kelvara_tool::FrameKind;

// The channel property's two special values.
constexpr gint kFirstCamera = -2;
constexpr gint kEveryCamera = -1;
// Recording-time jumps of more than this are findings, as `kelvara info` has it.
constexpr double kJumpSeconds = 3.0;
// Pulled from upstream at each step in pull mode.
constexpr guint kPullSize = 64 * 1024;
// The pads are all announced once this much recording has gone out (or at
// the end): streams that begin later still get pads of their own.
constexpr int64_t kAnnounceAfterMillis = 2000;
// A first group of pictures longer than this is decided on what it holds.
constexpr size_t kLongestFirstGroup = 300;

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

// One output stream: the video or the audio of one camera.
struct Output {
    GstPad* pad = nullptr;
    GstCaps* caps = nullptr;
    bool discont = true;
    bool needsSegment = true;
    // Whether the stream has B frames, as its first group of pictures (key
    // frame to key frame) shows: such a stream carries decoding times alone,
    // since its frames come in decoding order and only the decoder knows the
    // pictures' order. Until the first group has passed its frames are held.
    std::optional<bool> reorders;
    std::vector<GstBuffer*> held;
    bool heldB = false;
    bool tagged = false;
    int32_t frameRate = 0;  // of the last key frame, for the frames' durations
};

struct OutputKey {
    int32_t channel;
    bool video;
    bool operator<(const OutputKey& other) const {
        return channel != other.channel ? channel < other.channel : video < other.video;
    }
};

gboolean SourceEvent(GstPad* pad, GstObject* parent, GstEvent* event);
gboolean SourceQuery(GstPad* pad, GstObject* parent, GstQuery* query);

}  // namespace

// Everything the element keeps of one reading; touched by the streaming
// thread, and by a seek with the stream lock held.
class DemuxState final : public PushReading::Listener {
public:
    explicit DemuxState(GstElement* element) : element_(element) { gst_segment_init(&segment_, GST_FORMAT_TIME); }
    ~DemuxState() override { Clear(); }

    // A new reading from the input's start; `channel` and `variant` as the
    // properties and caps give them.
    void Start(gint channel, gint variant) {
        Clear();
        channelWanted_ = channel;
        variant_ = variant;
        combiner_ = gst_flow_combiner_new();
        reading_ = std::make_unique<PushReading>(*this, variant_);
        groupId_ = gst_util_group_id_next();
        gst_segment_init(&segment_, GST_FORMAT_TIME);
    }
    void Clear() {
        std::map<OutputKey, Output> outputs;
        {
            std::lock_guard<std::mutex> guard(padsLock_);
            outputs.swap(outputs_);
        }
        for (auto& [key, out] : outputs) {
            DropHeld(out);
            if (out.caps) gst_caps_unref(out.caps);
            gst_element_remove_pad(element_, out.pad);
        }
        if (combiner_) gst_flow_combiner_free(combiner_);
        combiner_ = nullptr;
        reading_.reset();
        findings_ = kelvara_gst::Findings(kJumpSeconds);
        clock_ = kelvara_gst::BufferClock(int64_t(kJumpSeconds * 1000));
        chosen_.reset();
        named_.clear();
        unsupported_.clear();
        announced_ = false;
        date_.reset();
        flow_ = GST_FLOW_OK;
        streamType_ = STREAM_TYPE_AUTO;
        h264Sets_ = kelvara_tool::ParameterSets(false);
        h265Sets_ = kelvara_tool::ParameterSets(true);
        prefixSets_ = false;
    }

    // The next bytes of the input; the flow of the pads so far.
    GstFlowReturn Push(const guint8* data, gsize size) {
        if (!reading_) return GST_FLOW_FLUSHING;
        if (!reading_->Push(data, size)) {
            GST_ELEMENT_ERROR(element_, RESOURCE, NO_SPACE_LEFT, ("out of memory"), (nullptr));
            return GST_FLOW_ERROR;
        }
        return flow_;
    }
    // The input has ended: every frame still held goes out, then EOS.
    void End() {
        if (reading_) reading_->End();
        for (auto& [key, out] : outputs_)
            if (!out.held.empty()) Decide(out);
        Announce();
        if (outputs_.empty()) {
            GST_ELEMENT_ERROR(element_, STREAM, WRONG_TYPE, ("no DHAV, JFAV, start-code or AVI stream recognised"),
                              (nullptr));
            return;
        }
        PushEverywhere(gst_event_new_eos());
    }
    // Also from a seek's thread while the streaming thread may add a pad.
    void PushEverywhere(GstEvent* event) {
        std::vector<GstPad*> pads;
        {
            std::lock_guard<std::mutex> guard(padsLock_);
            for (auto& [key, out] : outputs_) pads.push_back(GST_PAD(gst_object_ref(out.pad)));
        }
        for (GstPad* pad : pads) {
            gst_pad_push_event(pad, gst_event_ref(event));
            gst_object_unref(pad);
        }
        gst_event_unref(event);
    }
    bool HasOutputs() const { return !outputs_.empty(); }

    // Reading again from `offset` for a segment that starts at `segment`.
    void Restart(uint64_t offset, const GstSegment& segment) {
        segment_ = segment;
        reading_ = std::make_unique<PushReading>(*this, variant_, offset, SeekReadingType());
        findings_ = kelvara_gst::Findings(kJumpSeconds);
        clock_.ForgetLast();
        gst_flow_combiner_reset(combiner_);
        flow_ = GST_FLOW_OK;
        prefixSets_ = true;
        for (auto& [key, out] : outputs_) {
            DropHeld(out);
            out.discont = true;
            out.needsSegment = true;
        }
    }

    void AfterFlush() {
        if (reading_) Restart(reading_->NextOffset(), segment_);
    }

    // What a seek needs to know of the reading so far; false when it cannot
    // seek (no frame yet, or an AVI file, whose header lies at its start).
    bool SeekScope(uint64_t size, kelvara_gst::SeekScope& scope) const {
        if (!clock_.Started() || streamType_ == STREAM_TYPE_AVI || streamType_ == STREAM_TYPE_AUTO) return false;
        scope = {size, streamType_, variant_, std::nullopt};
        if (chosen_) scope.channel = *chosen_;
        return true;
    }
    kelvara_tool::CivilMillis RecordingTime(int64_t millis) const { return clock_.RecordingTime(chosen_.value_or(0), millis); }
    GstSegment& Segment() { return segment_; }

    // --- the reading's frames
    void OnFrame(const FrameFacts& f, int32_t streamType) override {
        streamType_ = streamType;
        // Once downstream stops taking buffers (a flush, the end, an error)
        // the rest of the piece in hand is not pushed.
        if (flow_ != GST_FLOW_OK && flow_ != GST_FLOW_NOT_LINKED) return;
        for (const kelvara_gst::Finding& found : findings_.Add(f)) Warn(found);
        if (f.dropped) return;
        const int32_t channel = f.channel.value_or(0);
        if (!Wanted(channel)) return;
        if (f.dataLen == 0 || !f.payload || !f.time) return;
        if (f.IsVideo())
            PushVideo(f, channel);
        else if (f.kind == FrameKind::Audio)
            PushAudio(f, channel);
    }
    void OnInputEndsInsideFrame(uint64_t offset, uint64_t bytes) override {
        GST_ELEMENT_WARNING_WITH_DETAILS(
            element_, STREAM, DEMUX, ("the input ends inside a frame at offset %" G_GUINT64_FORMAT, offset),
            ("%" G_GUINT64_FORMAT " bytes of it came", bytes),
            ("finding", G_TYPE_STRING, "incomplete tail", "offset", G_TYPE_UINT64, offset, nullptr));
    }

private:
    int32_t SeekReadingType() const {
        return streamType_ == STREAM_TYPE_STARTCODE || streamType_ == STREAM_TYPE_STARTCODE_TENTATIVE
                   ? STREAM_TYPE_STARTCODE
                   : STREAM_TYPE_AUTO;
    }

    void Warn(const kelvara_gst::Finding& found) {
        const guint64 offset = found.offset.value_or(0);
        if (found.offset)
            GST_ELEMENT_WARNING_WITH_DETAILS(
                element_, STREAM, DEMUX, ("%s at offset %" G_GUINT64_FORMAT, found.text.c_str(), offset), (nullptr),
                ("finding", G_TYPE_STRING, found.text.c_str(), "offset", G_TYPE_UINT64, offset, nullptr));
        else
            GST_ELEMENT_WARNING_WITH_DETAILS(element_, STREAM, DEMUX, ("%s", found.text.c_str()), (nullptr),
                                             ("finding", G_TYPE_STRING, found.text.c_str(), nullptr));
        // The next buffer of the camera's streams follows a break; a head too
        // damaged to name its camera breaks every stream.
        for (auto& [key, out] : outputs_)
            if (!found.channel || key.channel == *found.channel) out.discont = true;
    }

    // Whether the frames of `channel` are read; names the cameras left out.
    bool Wanted(int32_t channel) {
        if (channelWanted_ == kEveryCamera) return true;
        if (!chosen_) chosen_ = channelWanted_ == kFirstCamera ? channel : channelWanted_;
        if (channel == *chosen_) return true;
        if (named_.insert(channel).second) {
            // gst-launch shows an info message's debug text alone: it says it too.
            gchar* text = g_strdup_printf(
                "the recording also holds camera %d: set channel=%d to read it, or channel=-1 for every camera",
                channel, channel);
            GST_ELEMENT_INFO_WITH_DETAILS(element_, STREAM, DEMUX, ("%s", text), ("%s", text),
                                          ("channel", G_TYPE_INT, channel, nullptr));
            g_free(text);
        }
        return false;
    }

    kelvara_tool::ParameterSets& SetsOf(const FrameFacts& f) {
        return f.codecName && std::string(f.codecName) == "H.265" ? h265Sets_ : h264Sets_;
    }

    void PushVideo(const FrameFacts& f, int32_t channel) {
        Output* out = Find({channel, true});
        if (f.kind == FrameKind::I) {
            GstCaps* caps = kelvara_gst::VideoCapsOf(f);
            if (!caps) {
                if (!out) NoteUnsupported(channel, true, f);
                return;
            }
            out = Ensure({channel, true}, caps);
        }
        if (!out) return;  // frames before the camera's first key frame cannot be decoded
        kelvara_tool::ParameterSets& sets = SetsOf(f);
        std::string prefix;
        if (f.kind == FrameKind::I && prefixSets_ && !sets.HasSequenceSet(f.payload, f.dataLen)) prefix = sets.Latest();
        if (f.kind == FrameKind::I) prefixSets_ = false;
        sets.Note(f.payload, f.dataLen);
        if (f.frameRate && *f.frameRate > 0) out->frameRate = *f.frameRate;
        GstBuffer* buffer = MakeBuffer(f, prefix);
        const GstClockTime time = Time(channel, f);
        GST_BUFFER_DTS(buffer) = time;
        GST_BUFFER_PTS(buffer) = time;
        if (out->frameRate > 0) GST_BUFFER_DURATION(buffer) = GST_SECOND / guint64(out->frameRate);
        if (f.kind != FrameKind::I) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
        Stamp(*out, buffer);
        if (!out->reorders && f.kind == FrameKind::I && !out->held.empty()) Decide(*out);
        if (out->reorders) {
            SendVideo(*out, buffer);
            return;
        }
        out->held.push_back(buffer);
        out->heldB |= f.kind == FrameKind::B;
        if (out->held.size() >= kLongestFirstGroup) Decide(*out);
    }

    // The first group of pictures has passed: its frames go out.
    void Decide(Output& out) {
        out.reorders = out.heldB;
        std::vector<GstBuffer*> held;
        held.swap(out.held);
        for (GstBuffer* buffer : held) SendVideo(out, buffer);
    }
    void SendVideo(Output& out, GstBuffer* buffer) {
        if (*out.reorders) GST_BUFFER_PTS(buffer) = GST_CLOCK_TIME_NONE;
        Send(out, buffer);
    }
    static void DropHeld(Output& out) {
        for (GstBuffer* buffer : out.held) gst_buffer_unref(buffer);
        out.held.clear();
        out.heldB = false;
    }

    void PushAudio(const FrameFacts& f, int32_t channel) {
        GstCaps* caps = kelvara_gst::AudioCapsOf(f);
        if (!caps) {
            NoteUnsupported(channel, false, f);
            return;
        }
        Output* out = Ensure({channel, false}, caps);
        GstBuffer* buffer = MakeBuffer(f, {});
        GST_BUFFER_PTS(buffer) = GST_BUFFER_DTS(buffer) = Time(channel, f);
        const int32_t bytesPerFrame = kelvara_gst::AudioBytesPerFrame(f);
        if (bytesPerFrame > 0)
            GST_BUFFER_DURATION(buffer) =
                gst_util_uint64_scale(f.dataLen / guint64(bytesPerFrame), GST_SECOND, guint64(*f.sampleRate));
        Stamp(*out, buffer);
        Send(*out, buffer);
    }

    GstClockTime Time(int32_t channel, const FrameFacts& f) {
        // The tags give the date and time of the first frame put out.
        if (!clock_.Started() && f.timeBase == kelvara_tool::TimeBase::Calendar) date_ = *f.time;
        return GstClockTime(clock_.Place(channel, *f.time)) * GST_MSECOND;
    }

    GstBuffer* MakeBuffer(const FrameFacts& f, const std::string& prefix) {
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, prefix.size() + f.dataLen, nullptr);
        gst_buffer_fill(buffer, 0, prefix.data(), prefix.size());
        gst_buffer_fill(buffer, prefix.size(), f.payload, f.dataLen);
        // The offset of the frame's head in the input.
        if (f.offset) GST_BUFFER_OFFSET(buffer) = *f.offset;
        return buffer;
    }

    void NoteUnsupported(int32_t channel, bool video, const FrameFacts& f) {
        const std::string what = f.codecName ? f.codecName : "codec " + std::to_string(f.encodeType.value_or(-1));
        if (!unsupported_.insert({channel, video}).second) return;
        GST_ELEMENT_WARNING(element_, STREAM, CODEC_NOT_FOUND,
                            ("the %s of camera %d (%s) is not put out", video ? "video" : "audio", channel,
                             what.c_str()),
                            (nullptr));
    }

    Output* Find(const OutputKey& key) {
        const auto found = outputs_.find(key);
        return found == outputs_.end() ? nullptr : &found->second;
    }

    // The stream's pad, added on its first frame, with `caps` (taken) in force.
    Output* Ensure(const OutputKey& key, GstCaps* caps) {
        Output* out = Find(key);
        if (!out) {
            Output added;
            added.pad = MakePad(key);
            {
                std::lock_guard<std::mutex> guard(padsLock_);
                out = &(outputs_[key] = added);
            }
            gst_element_add_pad(element_, out->pad);
            gst_flow_combiner_add_pad(combiner_, out->pad);
        }
        if (out->caps && gst_caps_is_equal(out->caps, caps)) {
            gst_caps_unref(caps);
        } else {
            if (out->caps) gst_caps_unref(out->caps);
            out->caps = caps;
            gst_pad_push_event(out->pad, gst_event_new_caps(caps));
        }
        if (out->needsSegment) {
            gst_pad_push_event(out->pad, gst_event_new_segment(&segment_));
            out->needsSegment = false;
        }
        return out;
    }

    // A stream's pad, active and started, with its segment still to come.
    GstPad* MakePad(const OutputKey& key) {
        GstElementClass* klass = GST_ELEMENT_GET_CLASS(element_);
        const std::string name = std::string(key.video ? "video_" : "audio_") + std::to_string(key.channel);
        GstPadTemplate* templ = gst_element_class_get_pad_template(klass, key.video ? "video_%u" : "audio_%u");
        GstPad* pad = gst_pad_new_from_template(templ, name.c_str());
        gst_pad_set_event_function(pad, SourceEvent);
        gst_pad_set_query_function(pad, SourceQuery);
        gst_pad_use_fixed_caps(pad);
        gst_pad_set_active(pad, TRUE);
        gchar* streamId = gst_pad_create_stream_id(pad, element_, name.c_str());
        GstEvent* start = gst_event_new_stream_start(streamId);
        g_free(streamId);
        gst_event_set_group_id(start, groupId_);
        gst_pad_push_event(pad, start);
        return pad;
    }

    // The first buffer of a stream carries the tags: the format and, for a
    // recorder's clock, the date and time of the first frame.
    void SendTags(Output& out) {
        GstTagList* tags = gst_tag_list_new(GST_TAG_CONTAINER_FORMAT, NAVO_STREAM::StreamTypeName(streamType_), nullptr);
        if (date_) {
            const std::string text = kelvara_tool::FormatCivil(*date_, false);  // 2024-05-10T12:30:45
            int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
            if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &s) == 6) {
                // The recorder's wall clock, without a zone of its own.
                GstDateTime* when = gst_date_time_new_local_time(y, mo, d, h, mi, s);
                if (when) {
                    gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_DATE_TIME, when, nullptr);
                    gst_date_time_unref(when);
                }
            }
        }
        gst_tag_list_set_scope(tags, GST_TAG_SCOPE_GLOBAL);
        gst_pad_push_event(out.pad, gst_event_new_tag(tags));
    }

    // A buffer behind a break in its stream is marked as it is made.
    static void Stamp(Output& out, GstBuffer* buffer) {
        if (!out.discont) return;
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        out.discont = false;
    }

    void Send(Output& out, GstBuffer* buffer) {
        if (!out.tagged) {
            SendTags(out);
            out.tagged = true;
        }
        const GstClockTime time = GST_BUFFER_DTS(buffer);
        // Past the end of a seek's segment: the reading stops there.
        if (GST_CLOCK_TIME_IS_VALID(segment_.stop) && time > segment_.stop) {
            gst_buffer_unref(buffer);
            flow_ = GST_FLOW_EOS;
            return;
        }
        flow_ = gst_flow_combiner_update_pad_flow(combiner_, out.pad, gst_pad_push(out.pad, buffer));
        if (!announced_ && GST_CLOCK_TIME_IS_VALID(time) && time >= GstClockTime(kAnnounceAfterMillis) * GST_MSECOND)
            Announce();
    }

    void Announce() {
        if (announced_ || outputs_.empty()) return;
        announced_ = true;
        gst_element_no_more_pads(element_);
    }

    GstElement* element_;
    std::unique_ptr<PushReading> reading_;
    kelvara_gst::Findings findings_{kJumpSeconds};
    kelvara_gst::BufferClock clock_{int64_t(kJumpSeconds * 1000)};
    std::map<OutputKey, Output> outputs_;
    std::mutex padsLock_;  // the map's members, against a seek's thread
    GstFlowCombiner* combiner_ = nullptr;
    GstSegment segment_;
    guint groupId_ = 0;
    gint channelWanted_ = kFirstCamera;
    gint variant_ = 0;
    std::optional<int32_t> chosen_;
    std::set<int32_t> named_;
    std::set<std::pair<int32_t, bool>> unsupported_;
    bool announced_ = false;
    std::optional<kelvara_tool::CivilMillis> date_;
    GstFlowReturn flow_ = GST_FLOW_OK;
    int32_t streamType_ = STREAM_TYPE_AUTO;
    kelvara_tool::ParameterSets h264Sets_{false}, h265Sets_{true};
    // After a seek the first key frame gets the parameter sets it lacks.
    bool prefixSets_ = false;
};

struct _GstKelvaraDemux {
    GstElement parent;
    GstPad* sinkpad;
    DemuxState* state;
    gint channel;  // property
    gint variant;  // property, or the caps' variant
    bool pullMode;
    guint64 offset;  // of the next byte pulled
    // Every sink passes the same seek upstream: it is done once.
    guint32 lastSeek;
};

G_DEFINE_TYPE(GstKelvaraDemux, gst_kelvara_demux, GST_TYPE_ELEMENT)

namespace {

enum { kPropChannel = 1, kPropVariant };

GstKelvaraDemux* DemuxOf(GstObject* parent) { return GST_KELVARA_DEMUX(parent); }

void StartReading(GstKelvaraDemux* self) {
    GST_OBJECT_LOCK(self);
    const gint channel = self->channel, variant = self->variant;
    GST_OBJECT_UNLOCK(self);
    self->offset = 0;
    self->state->Start(channel, variant);
}

// Stops the pull task where the flow says so, ending the streams.
void PauseOn(GstKelvaraDemux* self, GstFlowReturn flow) {
    GST_DEBUG_OBJECT(self, "pausing: %s", gst_flow_get_name(flow));
    gst_pad_pause_task(self->sinkpad);
    if (flow == GST_FLOW_FLUSHING) return;
    if (flow == GST_FLOW_EOS) {
        self->state->End();
        return;
    }
    if (flow == GST_FLOW_NOT_LINKED || flow < GST_FLOW_EOS) {
        GST_ELEMENT_FLOW_ERROR(self, flow);
        self->state->PushEverywhere(gst_event_new_eos());
    }
}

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
    self->offset += map.size;
    const bool ended = map.size == 0;
    flow = self->state->Push(map.data, map.size);
    gst_buffer_unmap(buffer, &map);
    gst_buffer_unref(buffer);
    if (ended && flow == GST_FLOW_OK) flow = GST_FLOW_EOS;
    if (flow != GST_FLOW_OK) PauseOn(self, flow);
}

// The typefinder's variant reads the start-code format as it found it; true
// when the caps give one.
bool TakeVariant(GstKelvaraDemux* self, GstCaps* caps) {
    gint variant = 0;
    const GstStructure* s = caps && !gst_caps_is_empty(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
    if (!s || !gst_structure_get_int(s, "variant", &variant)) return false;
    GST_OBJECT_LOCK(self);
    self->variant = variant;
    GST_OBJECT_UNLOCK(self);
    return true;
}

GstFlowReturn SinkChain(GstPad*, GstObject* parent, GstBuffer* buffer) {
    GstKelvaraDemux* self = DemuxOf(parent);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        gst_buffer_unref(buffer);
        return GST_FLOW_ERROR;
    }
    const GstFlowReturn flow = self->state->Push(map.data, map.size);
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
            if (TakeVariant(self, caps) && !self->state->HasOutputs()) StartReading(self);
            gst_event_unref(event);
            return TRUE;
        }
        case GST_EVENT_EOS:
            self->state->End();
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
            if (!self->pullMode) self->state->AfterFlush();
            return gst_pad_event_default(pad, parent, event);
        default: return gst_pad_event_default(pad, parent, event);
    }
}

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
    if (caps && gst_caps_is_fixed(caps)) TakeVariant(self, caps);
    if (caps) gst_caps_unref(caps);
    StartReading(self);
    return gst_pad_start_task(sinkpad, GstTaskFunction(PullLoop), sinkpad, nullptr);
}

// Brings bytes for the seek's search from upstream.
bool PullBytes(GstKelvaraDemux* self, uint64_t offset, size_t length, std::vector<uint8_t>& bytes) {
    bytes.clear();
    GstBuffer* buffer = nullptr;
    const GstFlowReturn flow = gst_pad_pull_range(self->sinkpad, offset, guint(length), &buffer);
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

// A seek by time in pull mode: the reading goes on from the last key frame
// recorded at or before the segment's start.
gboolean Seek(GstKelvaraDemux* self, GstEvent* event) {
    gdouble rate = 1.0;
    GstFormat format;
    GstSeekFlags flags;
    GstSeekType startType, stopType;
    gint64 start = 0, stop = 0;
    gst_event_parse_seek(event, &rate, &format, &flags, &startType, &start, &stopType, &stop);
    if (!self->pullMode || format != GST_FORMAT_TIME || rate <= 0) return FALSE;
    const guint32 seqnum = gst_event_get_seqnum(event);
    if (seqnum == self->lastSeek) return TRUE;
    self->lastSeek = seqnum;
    const bool flush = flags & GST_SEEK_FLAG_FLUSH;
    if (flush) {
        GstEvent* flushStart = gst_event_new_flush_start();
        gst_event_set_seqnum(flushStart, seqnum);
        gst_pad_push_event(self->sinkpad, gst_event_ref(flushStart));
        self->state->PushEverywhere(flushStart);
    } else {
        gst_pad_pause_task(self->sinkpad);
    }
    GST_PAD_STREAM_LOCK(self->sinkpad);
    if (flush) {
        GstEvent* flushStop = gst_event_new_flush_stop(TRUE);
        gst_event_set_seqnum(flushStop, seqnum);
        gst_pad_push_event(self->sinkpad, gst_event_ref(flushStop));
        self->state->PushEverywhere(flushStop);
    }
    GstSegment segment = self->state->Segment();
    gboolean update = FALSE;
    gst_segment_do_seek(&segment, rate, format, flags, startType, guint64(start), stopType, guint64(stop), &update);
    gint64 size = -1;
    kelvara_gst::SeekScope scope;
    bool done = gst_pad_peer_query_duration(self->sinkpad, GST_FORMAT_BYTES, &size) && size > 0 &&
                self->state->SeekScope(uint64_t(size), scope);
    if (done) {
        const kelvara_tool::CivilMillis target = self->state->RecordingTime(int64_t(segment.start / GST_MSECOND));
        const auto key = kelvara_gst::FindKeyFrameBefore(
            [self](uint64_t offset, size_t length, std::vector<uint8_t>& bytes) {
                return PullBytes(self, offset, length, bytes);
            },
            scope, target);
        self->offset = key ? key->offset : 0;
        GST_DEBUG_OBJECT(self, "seek to %" GST_TIME_FORMAT ": reading from offset %" G_GUINT64_FORMAT,
                         GST_TIME_ARGS(segment.start), self->offset);
        self->state->Restart(self->offset, segment);
    }
    gst_pad_start_task(self->sinkpad, GstTaskFunction(PullLoop), self->sinkpad, nullptr);
    GST_PAD_STREAM_UNLOCK(self->sinkpad);
    return done;
}

gboolean SourceEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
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
        gst_query_set_seeking(query, format, format == GST_FORMAT_TIME && self->pullMode, 0, -1);
        return TRUE;
    }
    return gst_pad_query_default(pad, parent, query);
}

GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition) {
    GstKelvaraDemux* self = GST_KELVARA_DEMUX(element);
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED && !self->pullMode) StartReading(self);
    const GstStateChangeReturn result =
        GST_ELEMENT_CLASS(gst_kelvara_demux_parent_class)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) self->state->Clear();
    return result;
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
    GstKelvaraDemux* self = GST_KELVARA_DEMUX(object);
    GST_OBJECT_LOCK(self);
    if (id == kPropChannel)
        self->channel = g_value_get_int(value);
    else if (id == kPropVariant)
        self->variant = g_value_get_int(value);
    else
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    GST_OBJECT_UNLOCK(self);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
    GstKelvaraDemux* self = GST_KELVARA_DEMUX(object);
    GST_OBJECT_LOCK(self);
    if (id == kPropChannel)
        g_value_set_int(value, self->channel);
    else if (id == kPropVariant)
        g_value_set_int(value, self->variant);
    else
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    GST_OBJECT_UNLOCK(self);
}

void Finalize(GObject* object) {
    delete GST_KELVARA_DEMUX(object)->state;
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
    self->lastSeek = GST_SEQNUM_INVALID;
    self->state = new DemuxState(GST_ELEMENT(self));
    self->sinkpad = gst_pad_new_from_static_template(&kSinkTemplate, "sink");
    gst_pad_set_chain_function(self->sinkpad, SinkChain);
    gst_pad_set_event_function(self->sinkpad, SinkEvent);
    gst_pad_set_activate_function(self->sinkpad, SinkActivate);
    gst_pad_set_activatemode_function(self->sinkpad, SinkActivateMode);
    gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);
}
