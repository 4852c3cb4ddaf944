#include "DemuxStreams.h"

#include <gst/base/gstflowcombiner.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "BufferClock.h"
#include "Findings.h"
#include "ParameterSets.h"
#include "PushReading.h"
#include "StreamCaps.h"

namespace kelvara_gst {

namespace {

using kelvara_tool::FrameFacts;
using kelvara_tool::FrameKind;

// Recording-time jumps of more than this are findings, as `kelvara info` has it.
constexpr double kJumpSeconds = 3.0;
// The pads are all announced once this much recording has gone out (or at
// the end): streams that begin later still get pads of their own.
constexpr int64_t kAnnounceAfterMillis = 2000;
// Findings told as warnings, at the most.
constexpr size_t kMostWarnings = 500;
// A first group of pictures longer than this is decided on what it holds.
constexpr size_t kLongestFirstGroup = 300;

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
    kelvara_tool::FrameRate frameRate;  // of the last key frame, for the frames' durations
};

struct OutputKey {
    int32_t channel;
    bool video;
    bool operator<(const OutputKey& other) const {
        return channel != other.channel ? channel < other.channel : video < other.video;
    }
};

}  // namespace

class DemuxStreams::Impl final : public PushReading::Listener {
public:
    Impl(GstElement* element, GstPadEventFunction sourceEvent, GstPadQueryFunction sourceQuery)
        : element_(element), sourceEvent_(sourceEvent), sourceQuery_(sourceQuery) {
        gst_segment_init(&segment_, GST_FORMAT_TIME);
    }
    ~Impl() override { Clear(); }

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
        warnings_ = 0;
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
        if (outputs_.empty() && !named_.empty()) {
            std::string cameras;
            for (int32_t channel : named_) cameras += (cameras.empty() ? "" : ", ") + std::to_string(channel);
            GST_ELEMENT_ERROR(element_, STREAM, DEMUX,
                              ("the recording holds no camera %d (it holds %s)", channelWanted_, cameras.c_str()),
                              (nullptr));
            return;
        }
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
    int64_t BufferMillis(kelvara_tool::CivilMillis time) const { return clock_.Placed(chosen_.value_or(0), time); }
    const GstSegment& Segment() const { return segment_; }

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
        MarkBreak(found);
        // A badly damaged recording would flood the bus: past a number of
        // warnings one more says so, and the findings only mark the buffers.
        if (warnings_ > kMostWarnings) return;
        if (warnings_++ == kMostWarnings) {
            GST_ELEMENT_WARNING_WITH_DETAILS(
                element_, STREAM, DEMUX, ("more findings than %u: the rest are not told", unsigned(kMostWarnings)),
                (nullptr), ("finding", G_TYPE_STRING, "more findings", nullptr));
            return;
        }
        const guint64 offset = found.offset.value_or(0);
        if (found.offset)
            GST_ELEMENT_WARNING_WITH_DETAILS(
                element_, STREAM, DEMUX, ("%s at offset %" G_GUINT64_FORMAT, found.text.c_str(), offset), (nullptr),
                ("finding", G_TYPE_STRING, found.text.c_str(), "offset", G_TYPE_UINT64, offset, nullptr));
        else
            GST_ELEMENT_WARNING_WITH_DETAILS(element_, STREAM, DEMUX, ("%s", found.text.c_str()), (nullptr),
                                             ("finding", G_TYPE_STRING, found.text.c_str(), nullptr));
    }

    // The next buffer of the camera's streams follows a break; a head too
    // damaged to name its camera breaks every stream.
    void MarkBreak(const kelvara_gst::Finding& found) {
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
        if (f.frameRate && f.frameRate->Known()) out->frameRate = *f.frameRate;
        GstBuffer* buffer = MakeBuffer(f, prefix);
        const GstClockTime time = Time(channel, f);
        GST_BUFFER_DTS(buffer) = time;
        GST_BUFFER_PTS(buffer) = time;
        if (out->frameRate.Known())
            GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(GST_SECOND, out->frameRate.seconds, out->frameRate.frames);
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
        gst_pad_set_event_function(pad, sourceEvent_);
        gst_pad_set_query_function(pad, sourceQuery_);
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
    GstPadEventFunction sourceEvent_;
    GstPadQueryFunction sourceQuery_;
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
    size_t warnings_ = 0;
    std::optional<kelvara_tool::CivilMillis> date_;
    GstFlowReturn flow_ = GST_FLOW_OK;
    int32_t streamType_ = STREAM_TYPE_AUTO;
    kelvara_tool::ParameterSets h264Sets_{false}, h265Sets_{true};
    // After a seek the first key frame gets the parameter sets it lacks.
    bool prefixSets_ = false;
};

DemuxStreams::DemuxStreams(GstElement* element, GstPadEventFunction sourceEvent, GstPadQueryFunction sourceQuery)
    : impl_(std::make_unique<Impl>(element, sourceEvent, sourceQuery)) {}
DemuxStreams::~DemuxStreams() = default;
void DemuxStreams::Start(gint channel, gint variant) { impl_->Start(channel, variant); }
void DemuxStreams::Clear() { impl_->Clear(); }
GstFlowReturn DemuxStreams::Push(const guint8* data, gsize size) { return impl_->Push(data, size); }
void DemuxStreams::End() { impl_->End(); }
void DemuxStreams::PushEverywhere(GstEvent* event) { impl_->PushEverywhere(event); }
bool DemuxStreams::HasOutputs() const { return impl_->HasOutputs(); }
void DemuxStreams::Restart(uint64_t offset, const GstSegment& segment) { impl_->Restart(offset, segment); }
void DemuxStreams::AfterFlush() { impl_->AfterFlush(); }
bool DemuxStreams::SeekScope(uint64_t size, kelvara_gst::SeekScope& scope) const { return impl_->SeekScope(size, scope); }
kelvara_tool::CivilMillis DemuxStreams::RecordingTime(int64_t millis) const { return impl_->RecordingTime(millis); }
int64_t DemuxStreams::BufferMillis(kelvara_tool::CivilMillis time) const { return impl_->BufferMillis(time); }
const GstSegment& DemuxStreams::Segment() const { return impl_->Segment(); }

}  // namespace kelvara_gst
