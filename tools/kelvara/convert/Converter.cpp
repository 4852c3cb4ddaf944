/*
 * Turns a stream of recorded frames into one muxed file with at most one video and one audio
 * track. Take filters and times each frame, then passes it to the video or audio path, which sets
 * up its track from the first usable frame. Frames are copied and held until the tracks are known;
 * Open then creates the container and replays them, and later frames are written directly. Finish
 * must come last, as it opens a short recording that is still held, flushes reordered pictures and
 * closes the container. The first failure sticks and stops all further writing.
 */
#include "Converter.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "VideoBitstream.h"

namespace kelvara_tool {

namespace {

// How many frames are held at most while a track has not shown itself: two
// seconds of video at 25 frames per second, or ten of audio in 40 ms frames.
constexpr uint64_t kHeldVideoLimit = 50;
constexpr uint64_t kHeldAudioLimit = 250;

const char* VideoCodecName(AVCodecID codec) { return codec == AV_CODEC_ID_HEVC ? "H.265" : "H.264"; }

}  // namespace

Converter::Converter(ConvertSettings settings)
    : settings_(std::move(settings)), channels_(settings_.channel), window_(settings_.from, settings_.to) {}

void Converter::Take(const H264_FRAME_INFO& record, const FrameFacts& facts, int32_t streamType) {
    if (Failed() || !facts.described) return;
    if (facts.dropped) {
        // Never written, but a dropped AVI video chunk still takes its place
        // in the frame count, so that the frames after it keep their times.
        clock_.TimeOf(facts, record, streamType, 0);
        return;
    }
    if (!facts.IsVideo() && facts.kind != FrameKind::Audio) return;
    // Other channels are refused before the clock sees them, because the clock counts frames and
    // samples and a second camera would shift those counts.
    if (!channels_.Admits(record, streamType)) return;
    streamType_ = streamType;
    int64_t samples = 0;
    std::optional<AudioCodec> audioCodec;
    if (facts.kind == FrameKind::Audio) {
        audioCodec = AudioCodecOf(record.nEncodeType, record.nBitsPerSample, streamType);
        const int64_t channels = std::max(1, int(record.nChannels));
        // For example, 320 bytes of 2-byte mono samples are 160 samples. A channel count of zero
        // is treated as one, which also keeps the division valid.
        if (audioCodec) samples = int64_t(facts.dataLen) / (audioCodec->bytesPerSample * channels);
    }
    // The clock runs before the window is asked, so frames outside the window still advance its
    // counts and those inside keep their proper times.
    const std::optional<int64_t> time = clock_.TimeOf(facts, record, streamType, samples);
    // Times counted from 0 are not calendar times, so they are withheld from the window rather
    // than compared with its bounds.
    if (!window_.Admits(RecordingClock::HasCalendar(streamType) ? time : std::nullopt)) return;
    if (!time) return;  // a frame with no place on the time line (before the first key head)
    if (facts.IsVideo())
        TakeVideo(record, facts, *time);
    else if (!settings_.noAudio && !audioCodec)
        Warn("audio-codec",
             "audio codec " + std::to_string(record.nEncodeType) + " cannot be carried; the audio is left out");
    else if (!settings_.noAudio)
        TakeAudio(record, facts, streamType, *time, samples);
}

void Converter::TakeVideo(const H264_FRAME_INFO& record, const FrameFacts& facts, int64_t time) {
    videoSeen_ = true;
    // Decoding can only begin at a key frame, so video before the first usable one is counted and
    // left out.
    if (!video_ && facts.kind != FrameKind::I) {
        ++counts_.beforeKey;
        return;
    }
    const std::optional<AVCodecID> codec = VideoCodecOf(record.nEncodeType);
    if (!codec) {
        Warn("video-codec-" + std::to_string(record.nEncodeType),
             "video codec " + std::to_string(record.nEncodeType) + " cannot be carried; those frames are left out");
        return;
    }
    if (!video_) {
        if (!StartVideo(record, facts, *codec)) {
            ++counts_.beforeKey;
            return;
        }
    } else if (*codec != video_->codec) {
        Warn("video-change", "the video changes codec; frames of the other codec are left out");
        return;
    }
    // Whole milliseconds: 25 frames per second give 40, and 30 give 33. The last known value stays
    // in use when a frame brings no rate.
    if (facts.frameRate && *facts.frameRate > 0) frameMillis_ = 1000 / *facts.frameRate;
    const bool key = facts.kind == FrameKind::I;
    // Once the container is open the record's bytes are passed on without a copy here; before that
    // they must be copied, since the frame is held beyond this call.
    if (opened_)
        WriteVideo(record.pData, record.nDataLen, time, key);
    else
        Hold({true, key, std::vector<uint8_t>(record.pData, record.pData + record.nDataLen), time, 0});
}

// Fills a local track and stores it in video_ only when every check has passed, so a key frame
// without parameter sets leaves the way open for a later one. A codec the container cannot hold
// ends the conversion instead.
bool Converter::StartVideo(const H264_FRAME_INFO& record, const FrameFacts& facts, AVCodecID codec) {
    VideoTrack track;
    track.codec = codec;
    track.parameterSets = ParameterSetsOf(codec, record.pData, record.nDataLen);
    if (track.parameterSets.empty()) return false;  // a key frame that cannot start the stream
    if (!ContainerHoldsVideo(settings_.container, codec)) {
        Fail(std::string(settings_.container) + " cannot hold " + VideoCodecName(codec) + " video");
        return false;
    }
    // The size read from the bitstream is preferred to the one in the frame's facts; with neither,
    // the dimension is 0.
    const std::optional<PictureSize> size = PictureSizeOf(codec, record.pData, record.nDataLen);
    track.width = size ? size->width : facts.width.value_or(0);
    track.height = size ? size->height : facts.height.value_or(0);
    track.frameRate = facts.frameRate && *facts.frameRate > 0 ? *facts.frameRate : 25;
    video_ = std::move(track);
    return true;
}

void Converter::TakeAudio(const H264_FRAME_INFO& record, const FrameFacts& facts, int32_t streamType, int64_t time,
                          int64_t samples) {
    // Take calls this only after the same lookup has found a codec, so the result can be
    // dereferenced.
    const AudioCodec codec = *AudioCodecOf(record.nEncodeType, record.nBitsPerSample, streamType);
    const int32_t channels = std::max(1, int(record.nChannels));
    const int32_t rate = record.nSampleRate > 0 ? record.nSampleRate : 8000;
    if (!audio_) {
        // The container's tracks are fixed when it is opened, so a new one cannot be added
        // afterwards.
        if (opened_) {
            Warn("audio-late", "the audio begins after the video had been set up; it is left out");
            return;
        }
        // Video has begun but has no usable key frame yet, so this sound would precede the first
        // picture. Audio that comes before any video is held instead, as the recording may turn
        // out to have none.
        if (videoSeen_ && !video_) return;  // before the first key frame
        audio_ = AudioTrack{codec, rate, channels};
    } else if (codec.id != audio_->codec.id || rate != audio_->sampleRate || channels != audio_->channels) {
        Warn("audio-change", "the audio changes codec, rate or channels; those frames are left out");
        return;
    }
    if (opened_)
        WriteAudio(record.pData, facts.dataLen, time, samples);
    else
        Hold({false, false, std::vector<uint8_t>(record.pData, record.pData + facts.dataLen), time, samples});
}

void Converter::Hold(const Held& frame) {
    held_.push_back(frame);
    ++(frame.video ? heldVideo_ : heldAudio_);
    if (ReadyToOpen()) Open();
}

// With video, waits for audio to appear, unless it is unwanted or 50 video frames are held. With
// audio alone, opens at 250 held frames, but not once any video has been seen, since a key frame
// may still follow.
bool Converter::ReadyToOpen() const {
    if (video_) return audio_ || settings_.noAudio || heldVideo_ >= kHeldVideoLimit;
    return audio_ && !videoSeen_ && heldAudio_ >= kHeldAudioLimit;
}

void Converter::Open() {
    opened_ = true;
    // Nothing before the first key frame.
    if (video_) {
        // Audio held ahead of the first key frame goes too, so both tracks start from that frame
        // on.
        size_t first = 0;
        while (first < held_.size() && !(held_[first].video && held_[first].key)) ++first;
        held_.erase(held_.begin(), held_.begin() + long(first));
    }
    if (held_.empty()) {
        Fail("nothing to write");
        return;
    }
    std::optional<std::string> creation;
    // Read after the trimming above, so that the creation time is that of the first frame really
    // written.
    if (RecordingClock::HasCalendar(streamType_)) creation = FormatCivil(held_.front().time, true) + "Z";
    timeline_.emplace(video_.has_value());
    // The callback captures this object, so the converter must stay at its address while order_
    // lives. It reads frameMillis_ when a picture is released, not when it was added.
    if (video_)
        order_.emplace(video_->codec, [this](const uint8_t* data, size_t size, int64_t pts, int64_t dts, bool key) {
            return muxer_.WriteVideo(data, size, pts, dts, frameMillis_, key);
        });
    std::string error;
    if (!muxer_.Open(settings_.container, settings_.path, creation, video_ ? &*video_ : nullptr,
                     audio_ ? &*audio_ : nullptr, error)) {
        Fail(error);
        return;
    }
    // Replayed in arrival order through the same write methods as later frames, so placing and
    // reordering see one unbroken sequence.
    for (const Held& frame : held_) Emit(frame);
    held_.clear();
    held_.shrink_to_fit();
}

void Converter::Emit(const Held& frame) {
    if (Failed()) return;
    if (frame.video)
        WriteVideo(frame.bytes.data(), frame.bytes.size(), frame.time, frame.key);
    else
        WriteAudio(frame.bytes.data(), frame.bytes.size(), frame.time, frame.samples);
}

void Converter::WriteAudio(const uint8_t* data, size_t size, int64_t time, int64_t samples) {
    if (Failed()) return;
    const int64_t pts = timeline_->PlaceAudio(time, samples, audio_->sampleRate);
    if (!muxer_.WriteAudio(data, size, pts, samples)) Fail("write error");
    ++counts_.audio;
}

// Written straight from the bytes given (the record's, where the container is
// open already) unless the pictures need reordering.
void Converter::WriteVideo(const uint8_t* data, size_t size, int64_t time, bool key) {
    if (Failed()) return;
    const int64_t at = timeline_->PlaceVideo(time, frameMillis_);
    if (!order_->Add(data, size, at, key)) Fail("write error");
    ++counts_.video;
}

// A short recording may end before ReadyToOpen is satisfied; whatever tracks exist by then are
// opened here.
bool Converter::Finish() {
    if (Failed()) return false;
    if (!opened_) {
        if (!video_ && videoSeen_ && !audio_) {
            Fail("nothing to write: no video key frame with its parameter sets");
            return false;
        }
        if (!video_ && !audio_) {
            Fail("nothing to write: no video or audio frames");
            return false;
        }
        Open();
        if (Failed()) return false;
    }
    // The last group of pictures is still waiting in order_ and has to reach the muxer before the
    // muxer is finished.
    if (order_ && !order_->Finish()) {
        Fail("write error");
        return false;
    }
    std::string error;
    if (!muxer_.Finish(error)) {
        Fail(error);
        return false;
    }
    counts_.newRuns = timeline_->NewRuns();
    counts_.durationMillis = timeline_->VideoEnd();
    return true;
}

void Converter::Warn(const std::string& key, const std::string& text) {
    // The set accepts a key once, so a condition that repeats on every frame prints a single line.
    if (!warned_.insert(key).second) return;
    std::fprintf(stderr, "kelvara: %s: %s\n", settings_.inputName.c_str(), text.c_str());
}

void Converter::Fail(const std::string& text) {
    if (error_.empty()) error_ = text;
}

}  // namespace kelvara_tool
