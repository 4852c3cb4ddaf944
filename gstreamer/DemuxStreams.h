// What kelvarademux makes of one reading: the engine's frames, through the
// toolkit's facts and time model, become buffers on one pad per stream,
// added as the stream appears (video_N and audio_N for camera N), with the
// findings of `kelvara info` as element warnings and breaks. Driven by the
// streaming thread, and by a seek's thread with the stream lock held.
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <memory>

#include "CivilTime.h"
#include "SeekSearch.h"

namespace kelvara_gst {

// The channel property's two special values.
constexpr gint kFirstCamera = -2;
constexpr gint kEveryCamera = -1;

class DemuxStreams {
public:
    // The pads it adds answer events and queries with these.
    DemuxStreams(GstElement* element, GstPadEventFunction sourceEvent, GstPadQueryFunction sourceQuery);
    ~DemuxStreams();
    DemuxStreams(const DemuxStreams&) = delete;
    DemuxStreams& operator=(const DemuxStreams&) = delete;

    // A new reading from the input's start, the pads of the last one removed;
    // `channel` and `variant` as the properties and caps give them.
    void Start(gint channel, gint variant);
    void Clear();
    // The next bytes of the input; the combined flow of the pads so far.
    GstFlowReturn Push(const guint8* data, gsize size);
    // The input has ended: every frame still held goes out, then EOS (or an
    // error when no stream was recognised).
    void End();
    // Takes `event`.
    void PushEverywhere(GstEvent* event);
    bool HasOutputs() const;

    // Reading again from `offset` for a segment that starts at `segment`.
    void Restart(uint64_t offset, const GstSegment& segment);
    // Upstream moved in its bytes.
    void AfterFlush();
    // What a seek needs to know of the reading so far; false when it cannot
    // seek (no frame yet, or an AVI file, whose header lies at its start).
    bool SeekScope(uint64_t size, kelvara_gst::SeekScope& scope) const;
    // The recording time of the camera read that buffer time `millis` stands for.
    kelvara_tool::CivilMillis RecordingTime(int64_t millis) const;
    // The buffer time at which a frame of the camera read, recorded at `time`, stands.
    int64_t BufferMillis(kelvara_tool::CivilMillis time) const;
    const GstSegment& Segment() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kelvara_gst
