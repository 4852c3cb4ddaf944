// Turns the frames of one recording into the container's tracks: keeps one
// channel (the first one seen, unless the reading kept one already), the
// frames inside the time window and nothing before the first key frame,
// places every frame on the time line by its recording time, and writes it.
//
// The container's header needs both tracks before the first frame goes in,
// so the first frames are held (copied) until the video's first key frame and
// the audio's first frame have both been seen, or until enough frames have
// passed to know that one of them does not come.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FrameFacts.h"
#include "Muxer.h"
#include "PresentationOrder.h"
#include "TimeWindow.h"
#include "Timeline.h"

namespace kelvara_tool {

// Where a written packet's bytes come from: the input (its place among the
// inputs read), the offset of its frame's head and the frame's lengths.
struct PacketSource {
    size_t input = 0;
    uint64_t offset = 0;
    uint32_t frameLen = 0, dataLen = 0;
    bool video = false;
    std::optional<int32_t> channel;
};

struct ConvertSettings {
    std::string inputName;  // for messages
    std::string container;
    MuxTarget target;
    std::optional<TimePoint> from, to;
    bool noAudio = false;
    // Told of every packet once it is written (for a manifest).
    std::function<void(const PacketSource&)> onPacket;
};

struct ConvertCounts {
    uint64_t video = 0, audio = 0;
    uint64_t beforeKey = 0;  // video frames before the first key frame, not written
    std::optional<int64_t> durationMillis;
    int64_t newRuns = 0;
};

class Converter {
public:
    explicit Converter(ConvertSettings settings);

    // The frames taken from now on come from input `index` of the inputs read.
    void BeginInput(size_t index) { input_ = index; }
    void Take(const FrameFacts& facts, int32_t streamType);
    // After the last record: writes what is held and closes the container.
    bool Finish();

    // The one line that says why the conversion failed.
    const std::string& Error() const { return error_; }
    bool Failed() const { return !error_.empty(); }
    const ConvertCounts& Counts() const { return counts_; }
    const std::optional<VideoTrack>& Video() const { return video_; }
    const std::optional<AudioTrack>& Audio() const { return audio_; }
    bool TranscodesAudio() const { return opened_ && muxer_.TranscodesAudio(); }
    // The channel whose frames were written, and those left out.
    std::optional<int32_t> KeptChannel() const { return keptChannel_; }
    const std::set<int32_t>& OtherChannels() const { return otherChannels_; }

private:
    struct Held {
        bool video = false, key = false;
        std::vector<uint8_t> bytes;
        int64_t time = 0, samples = 0;
        PacketSource source;
    };

    bool InKeptChannel(const FrameFacts& facts);
    void TakeVideo(const FrameFacts& facts, int64_t time);
    void TakeAudio(const FrameFacts& facts, const AudioCodec& codec, int64_t time, int64_t samples);
    bool StartVideo(const FrameFacts& facts, AVCodecID codec);
    void RefuseVideo(const FrameFacts& facts);
    void Hold(const Held& frame);
    bool ReadyToOpen() const;
    void Open();
    void Emit(const Held& frame);
    void WriteVideo(const uint8_t* data, size_t size, int64_t time, bool key, const PacketSource& source);
    void WriteAudio(const uint8_t* data, size_t size, int64_t time, int64_t samples, const PacketSource& source);
    void Written(const PacketSource& source) const;
    void Warn(const std::string& key, const std::string& text);
    void Fail(const std::string& text);

    ConvertSettings settings_;
    size_t input_ = 0;
    PacketSource source_;  // of the frame being taken
    std::optional<int32_t> keptChannel_;
    std::set<int32_t> otherChannels_;
    TimeWindow window_;
    // The recording time of the last frame that had one, for the frames
    // that carry none of their own.
    std::optional<CivilMillis> lastTime_;
    Muxer muxer_;
    std::optional<Timeline> timeline_;
    std::optional<PresentationOrder> order_;
    std::optional<VideoTrack> video_;
    std::optional<AudioTrack> audio_;
    TimeBase timeBase_ = TimeBase::Calendar;
    bool videoSeen_ = false;  // any video frame of the kept channel, of a codec carried
    std::optional<std::string> refusedVideo_;  // "MPEG-4 Part 2 video": a codec not carried
    bool opened_ = false;
    std::vector<Held> held_;
    uint64_t heldVideo_ = 0, heldAudio_ = 0;
    int64_t frameMillis_ = 40;
    std::optional<int64_t> end_;
    std::set<std::string> warned_;
    ConvertCounts counts_;
    std::string error_;
};

}  // namespace kelvara_tool
