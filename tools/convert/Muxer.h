// Writes the video and audio tracks into a container with libavformat. The
// video goes in as recorded (access units in Annex B form, which the muxers
// turn into the container's own form); audio goes in as recorded where the
// container holds its codec, and as AAC otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "AudioCodecs.h"
#include "AudioTranscoder.h"
#include "FrameRate.h"

namespace kelvara_tool {

struct VideoTrack {
    AVCodecID codec = AV_CODEC_ID_H264;
    const char* name = "H.264";
    std::vector<uint8_t> parameterSets;
    int width = 0, height = 0;
    FrameRate frameRate = FrameRate::Whole(25);
};

struct AudioTrack {
    AudioCodec codec{};
    int32_t sampleRate = 8000;
    int32_t channels = 1;
    // A compressed codec's configuration (AAC's), as the recording gives it.
    std::vector<uint8_t> config;
};

// Where a container is written: a file or pipe that libavformat opens by
// its URL ("file:…", "pipe:N"), or a regular file already open on
// `descriptor`. `streamed`: the bytes go out as they come, each fragment
// whole (a pipe, a device, or a live file that must end with a whole fragment
// at every moment); a streamed descriptor is rewound only to finish the
// container once everything was written.
struct MuxTarget {
    std::string url;
    int descriptor = -1;
    bool streamed = false;
    // Written through in place of a file where set: a container built in
    // memory. The caller owns it and closes it.
    AVIOContext* custom = nullptr;
};

// "mp4", "mkv" or "mov" from --format or the output's extension; empty when
// neither names one of them.
std::string ContainerOf(const std::string& format, const std::string& output);

// Whether the container holds this audio codec as it is.
bool ContainerHoldsAudio(const std::string& container, AVCodecID codec);
bool ContainerHoldsVideo(const std::string& container, AVCodecID codec);

class Muxer {
public:
    Muxer() = default;
    Muxer(const Muxer&) = delete;
    Muxer& operator=(const Muxer&) = delete;
    ~Muxer();

    // Opens `target` and writes the header. `creation` is the wall-clock time
    // of the first frame, as ISO 8601.
    bool Open(const std::string& container, const MuxTarget& target, const std::optional<std::string>& creation,
              const VideoTrack* video, const AudioTrack* audio, std::string& error);
    bool TranscodesAudio() const { return transcoder_ != nullptr; }

    // A video access unit shown at `ptsMillis` for `durationMillis`, decoded at `dtsMillis`.
    bool WriteVideo(const uint8_t* data, size_t size, int64_t ptsMillis, int64_t dtsMillis, int64_t durationMillis,
                    bool key);
    // An audio frame of `samples` whose first sample is at `ptsSamples`.
    bool WriteAudio(const uint8_t* data, size_t size, int64_t ptsSamples, int64_t samples);
    bool Finish(std::string& error);

private:
    int OpenOutput(const MuxTarget& target);
    int CloseOutput();
    bool Write(AVPacket* packet, AVStream* stream, AVRational from);

    AVFormatContext* context_ = nullptr;
    bool customOutput_ = false;  // the target's own I/O context, the caller's to close
    AVStream* video_ = nullptr;
    AVStream* audio_ = nullptr;
    AVRational audioBase_{1, 8000};
    std::unique_ptr<AudioTranscoder> transcoder_;
    AVPacket* packet_ = nullptr;
    bool headerWritten_ = false;
    bool streamed_ = false;
    int descriptor_ = -1;  // of a file written through its descriptor
    bool failed_ = false;
};

}  // namespace kelvara_tool
