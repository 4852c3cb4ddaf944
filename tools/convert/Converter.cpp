#include "Converter.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "Messages.h"
#include "VideoBitstream.h"

namespace kelvara_tool {

namespace {

// How many frames are held at most while a track has not shown itself: two
// seconds of video at 25 frames per second, or ten of audio in 40 ms frames.
constexpr uint64_t kHeldVideoLimit = 50;
constexpr uint64_t kHeldAudioLimit = 250;

}  // namespace

Converter::Converter(ConvertSettings settings)
    : settings_(std::move(settings)), window_(settings_.from, settings_.to) {}

bool Converter::InKeptChannel(const FrameFacts& facts) {
    if (!facts.channel) return true;
    if (!keptChannel_) keptChannel_ = *facts.channel;
    if (*facts.channel == *keptChannel_) return true;
    otherChannels_.insert(*facts.channel);
    return false;
}

void Converter::Take(const FrameFacts& facts, int32_t streamType) {
    // Dropped records are never written; their time stays a gap. A P or B
    // frame kept behind a gap in its sequence is written as it came.
    if (Failed() || !facts.described || facts.dropped) return;
    if (!facts.IsVideo() && facts.kind != FrameKind::Audio) return;
    if (!InKeptChannel(facts)) return;
    if (facts.time) lastTime_ = facts.time;
    if (!window_.Admits(facts)) return;
    // A frame without payload (an AVI chunk that repeats the frame before
    // it) has nothing to write; the frames after it keep their own times.
    if (facts.dataLen == 0) return;
    if (!lastTime_) return;  // a frame with no place on the time line (before the first key head)
    timeBase_ = facts.timeBase;
    source_ = {input_, facts.offset.value_or(0), facts.frameLen, facts.dataLen, facts.IsVideo(), facts.channel};
    if (facts.IsVideo()) {
        TakeVideo(facts, *lastTime_);
        return;
    }
    if (settings_.noAudio) return;
    const std::optional<AudioCodec> codec = AudioCodecOf(facts, streamType);
    if (!codec) {
        Warn("audio-codec", UncarriedAudioName(facts) + " audio cannot be carried; the audio is left out");
        return;
    }
    // A compressed frame says its own length where the recording's header
    // tells it; a sampled one is as long as its bytes make it.
    const int64_t channels = std::max(1, facts.channels.value_or(1));
    std::optional<int64_t> samples = facts.samples;
    if (!samples && codec->bytesPerSample > 0) samples = int64_t(facts.dataLen) / (codec->bytesPerSample * channels);
    if (!samples || *samples <= 0) {
        Warn("audio-length", std::string(codec->name) + " audio frames of unknown length; the audio is left out");
        return;
    }
    TakeAudio(facts, *codec, *lastTime_, *samples);
}

void Converter::TakeVideo(const FrameFacts& facts, int64_t time) {
    const std::optional<AVCodecID> codec = VideoCodecOf(facts.heldCodec);
    // Frames before a key frame that would show the codec wait for it.
    const bool codecToCome = facts.heldCodec == VideoCodec::Unknown && facts.kind != FrameKind::I;
    if (!codec && !codecToCome) {
        RefuseVideo(facts);
        return;
    }
    videoSeen_ = true;
    if (!video_ && facts.kind != FrameKind::I) {
        ++counts_.beforeKey;
        return;
    }
    if (!video_) {
        if (!StartVideo(facts, *codec)) {
            ++counts_.beforeKey;
            return;
        }
    } else if (*codec != video_->codec) {
        Warn("video-change", "the video changes codec; frames of the other codec are left out");
        return;
    }
    if (!HoldsUnits(facts.payload, facts.dataLen)) {
        Warn("video-no-units", "video frames without a unit behind a start code cannot be carried; they are left out");
        return;
    }
    if (facts.frameRate && facts.frameRate->Known())
        frameMillis_ = std::max<int64_t>(1, facts.frameRate->IntervalMillis());
    const bool key = facts.kind == FrameKind::I;
    if (opened_)
        WriteVideo(facts.payload, facts.dataLen, time, key, source_);
    else
        Hold({true, key, std::vector<uint8_t>(facts.payload, facts.payload + facts.dataLen), time, 0, source_});
}

// Video of a codec that is not carried: MPEG-4 Part 2 and MJPEG are named,
// so that the user learns what the recording holds.
void Converter::RefuseVideo(const FrameFacts& facts) {
    const char* name = VideoCodecName(facts.heldCodec);
    const std::string what =
        name != nullptr ? std::string(name) + " video" : "video codec " + std::to_string(facts.encodeType.value_or(-1));
    refusedVideo_ = what;
    Warn("video-codec-" + what, what +
                                    " cannot be carried (only H.264 and H.265 are cut into frames); those frames "
                                    "are left out");
}

bool Converter::StartVideo(const FrameFacts& facts, AVCodecID codec) {
    VideoTrack track;
    track.codec = codec;
    track.name = facts.codecName != nullptr ? facts.codecName : "video";
    track.parameterSets = ParameterSetsOf(codec, facts.payload, facts.dataLen);
    if (track.parameterSets.empty()) return false;  // a key frame that cannot start the stream
    if (!ContainerHoldsVideo(settings_.container, codec)) {
        Fail(std::string(settings_.container) + " cannot hold " + track.name + " video");
        return false;
    }
    const std::optional<PictureSize> size = PictureSizeOf(codec, facts.payload, facts.dataLen);
    track.width = size ? size->width : facts.width.value_or(0);
    track.height = size ? size->height : facts.height.value_or(0);
    track.frameRate = facts.frameRate && facts.frameRate->Known() ? *facts.frameRate : FrameRate::Whole(25);
    video_ = std::move(track);
    return true;
}

void Converter::TakeAudio(const FrameFacts& facts, const AudioCodec& codec, int64_t time, int64_t samples) {
    const int32_t channels = std::max(1, facts.channels.value_or(1));
    const int32_t rate = facts.sampleRate.value_or(0) > 0 ? *facts.sampleRate : 8000;
    if (!audio_) {
        if (opened_) {
            Warn("audio-late", "the audio begins after the video had been set up; it is left out");
            return;
        }
        if (videoSeen_ && !video_) return;  // before the first key frame
        audio_ = AudioTrack{codec, rate, channels, {}};
        if (facts.codecConfig) audio_->config = *facts.codecConfig;
    } else if (codec.id != audio_->codec.id || rate != audio_->sampleRate || channels != audio_->channels) {
        Warn("audio-change", "the audio changes codec, rate or channels; those frames are left out");
        return;
    }
    if (opened_)
        WriteAudio(facts.payload, facts.dataLen, time, samples, source_);
    else
        Hold(
            {false, false, std::vector<uint8_t>(facts.payload, facts.payload + facts.dataLen), time, samples, source_});
}

void Converter::Hold(const Held& frame) {
    held_.push_back(frame);
    ++(frame.video ? heldVideo_ : heldAudio_);
    if (ReadyToOpen()) Open();
}

bool Converter::ReadyToOpen() const {
    if (video_) return audio_ || settings_.noAudio || heldVideo_ >= kHeldVideoLimit;
    return audio_ && !videoSeen_ && heldAudio_ >= kHeldAudioLimit;
}

void Converter::Open() {
    opened_ = true;
    // Nothing before the first key frame, but the audio of its own time
    // that the file stores just before it (AVI interleaves audio first).
    if (video_) {
        const auto key = std::find_if(held_.begin(), held_.end(), [](const Held& h) { return h.video && h.key; });
        const int64_t keyTime = key != held_.end() ? key->time : 0;
        held_.erase(std::remove_if(held_.begin(), key, [&](const Held& h) { return h.video || h.time < keyTime; }),
                    key);
    }
    if (held_.empty()) {
        Fail("nothing to write");
        return;
    }
    std::optional<std::string> creation;
    if (timeBase_ == TimeBase::Calendar) creation = FormatCivil(held_.front().time, true) + "Z";
    timeline_.emplace(video_.has_value());
    if (video_)
        order_.emplace(video_->codec, [this](const uint8_t* data, size_t size, int64_t pts, int64_t dts, bool key) {
            return muxer_.WriteVideo(data, size, pts, dts, frameMillis_, key);
        });
    std::string error;
    if (!muxer_.Open(settings_.container, settings_.target, creation, video_ ? &*video_ : nullptr,
                     audio_ ? &*audio_ : nullptr, error)) {
        Fail(error);
        return;
    }
    for (const Held& frame : held_) Emit(frame);
    held_.clear();
    held_.shrink_to_fit();
}

void Converter::Emit(const Held& frame) {
    if (Failed()) return;
    if (frame.video)
        WriteVideo(frame.bytes.data(), frame.bytes.size(), frame.time, frame.key, frame.source);
    else
        WriteAudio(frame.bytes.data(), frame.bytes.size(), frame.time, frame.samples, frame.source);
}

void Converter::WriteAudio(const uint8_t* data, size_t size, int64_t time, int64_t samples,
                           const PacketSource& source) {
    if (Failed()) return;
    const int64_t pts = timeline_->PlaceAudio(time, samples, audio_->sampleRate);
    if (!muxer_.WriteAudio(data, size, pts, samples)) Fail("write error");
    ++counts_.audio;
    Written(source);
}

void Converter::Written(const PacketSource& source) const {
    if (settings_.onPacket && !Failed()) settings_.onPacket(source);
}

// Written straight from the bytes given (the record's, where the container is
// open already) unless the pictures need reordering.
void Converter::WriteVideo(const uint8_t* data, size_t size, int64_t time, bool key, const PacketSource& source) {
    if (Failed()) return;
    const int64_t at = timeline_->PlaceVideo(time, frameMillis_);
    if (!order_->Add(data, size, at, key)) Fail("write error");
    ++counts_.video;
    Written(source);
}

bool Converter::Finish() {
    if (Failed()) return false;
    if (!opened_) {
        if (!video_ && videoSeen_ && !audio_) {
            Fail("nothing to write: no video key frame with its parameter sets");
            return false;
        }
        if (!video_ && !audio_ && refusedVideo_) {
            Fail("nothing to write: " + *refusedVideo_ + " cannot be carried (only H.264 and H.265 are)");
            return false;
        }
        if (!video_ && !audio_) {
            Fail("nothing to write: no video or audio frames");
            return false;
        }
        Open();
        if (Failed()) return false;
    }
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
    if (!warned_.insert(key).second) return;
    Tell(settings_.inputName, text);
}

void Converter::Fail(const std::string& text) {
    if (error_.empty()) error_ = text;
}

}  // namespace kelvara_tool
