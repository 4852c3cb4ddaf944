// Turns G.711 or PCM audio into AAC with libavcodec, for containers that do
// not hold the recorded codec (MP4). Sample times go in with the audio and
// come out on the packets; a gap of more than one AAC frame stays a gap, a
// shorter one is filled with silence.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
}

#include "AudioCodecs.h"

namespace kelvara_tool {

class AudioTranscoder {
public:
    using PacketSink = std::function<bool(AVPacket* packet)>;

    AudioTranscoder() = default;
    AudioTranscoder(const AudioTranscoder&) = delete;
    AudioTranscoder& operator=(const AudioTranscoder&) = delete;
    ~AudioTranscoder();

    bool Open(const AudioCodec& codec, int32_t sampleRate, int32_t channels, std::string& error);
    // The encoder, for the stream's parameters.
    const AVCodecContext* Encoder() const { return encoder_; }

    // One recorded frame, its first sample placed at `pts` (in samples).
    bool Feed(const uint8_t* data, size_t size, int64_t pts, const PacketSink& sink);
    // Encodes what is left and drains the encoder.
    bool Finish(const PacketSink& sink);

private:
    bool Decode(const uint8_t* data, size_t size);
    bool AppendSilence(int64_t samples);
    bool EncodeFrames(bool all, const PacketSink& sink);
    bool Drain(const PacketSink& sink);

    AVCodecContext* decoder_ = nullptr;
    AVCodecContext* encoder_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
    AVFrame* decoded_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int channels_ = 1;
    bool started_ = false;
    int64_t fifoStart_ = 0;  // pts of the first sample in the fifo
    std::vector<std::vector<float>> planes_;
};

}  // namespace kelvara_tool
