/*
 * Decodes recorded audio to float samples, gathers them in a fifo and cuts AAC frames from it,
 * since a recorded frame seldom has the length the encoder wants. Open has to succeed before Feed
 * is called, and Finish comes last. Feed places its data on the sample clock, then runs Decode and
 * EncodeFrames, which hands packets to the sink through Drain. The fifo and fifoStart_ together
 * hold the time line: the next sample to be added belongs at fifoStart_ plus the fifo's size.
 */
#include "AudioTranscoder.h"

#include <algorithm>

namespace kelvara_tool {

namespace {

// Sample `i` of channel `c` of a decoded frame, as a float from -1 to 1,
// whatever sample format the decoder gives (8-bit PCM decodes to unsigned
// bytes, 24- and 32-bit PCM to 32-bit words, G.711 and 16-bit PCM to
// 16-bit words); 0 for a format the encoder's input has no use for.
float SampleOf(const AVFrame& frame, int channels, int c, int i) {
    const auto format = AVSampleFormat(frame.format);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const uint8_t* plane = frame.extended_data[planar ? c : 0];
    // Planar data has a plane per channel; packed data interleaves them, so with 2 channels sample
    // 3 of channel 1 is at 3 * 2 + 1 = 7.
    const size_t at = planar ? size_t(i) : size_t(i) * size_t(channels) + size_t(c);
    switch (av_get_packed_sample_fmt(format)) {
        // Unsigned bytes have their zero level at 128: 0 becomes -1 and 128 becomes 0.
        case AV_SAMPLE_FMT_U8: return (float(plane[at]) - 128.0f) / 128.0f;
        case AV_SAMPLE_FMT_S16: return float(reinterpret_cast<const int16_t*>(plane)[at]) / 32768.0f;
        case AV_SAMPLE_FMT_S32: return float(double(reinterpret_cast<const int32_t*>(plane)[at]) / 2147483648.0);
        case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(plane)[at];
        case AV_SAMPLE_FMT_DBL: return float(reinterpret_cast<const double*>(plane)[at]);
        default: return 0.0f;
    }
}

}  // namespace

// Also cleans up after an Open that failed halfway, which leaves its later members null.
AudioTranscoder::~AudioTranscoder() {
    avcodec_free_context(&decoder_);
    avcodec_free_context(&encoder_);
    if (fifo_ != nullptr) av_audio_fifo_free(fifo_);
    av_frame_free(&decoded_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
}

bool AudioTranscoder::Open(const AudioCodec& codec, int32_t sampleRate, int32_t channels, std::string& error) {
    channels_ = std::max(1, int(channels));
    const AVCodec* decoder = avcodec_find_decoder(codec.id);
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (decoder == nullptr || encoder == nullptr) {
        error = "libavcodec has no decoder for the audio or no AAC encoder";
        return false;
    }
    decoder_ = avcodec_alloc_context3(decoder);
    encoder_ = avcodec_alloc_context3(encoder);
    decoded_ = av_frame_alloc();
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!decoder_ || !encoder_ || !decoded_ || !frame_ || !packet_) {
        error = "out of memory";
        return false;
    }
    // Raw samples carry no header, so the decoder has to be told the rate and channel count before
    // it is opened.
    decoder_->sample_rate = sampleRate;
    av_channel_layout_default(&decoder_->ch_layout, channels_);
    encoder_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder_->sample_rate = sampleRate;
    av_channel_layout_default(&encoder_->ch_layout, channels_);
    // The AAC encoder's ceiling is about 6 bits per sample and channel.
    encoder_->bit_rate = std::min<int64_t>(64000, int64_t(sampleRate) * 4) * channels_;
    // One tick is one sample, so pts values can be plain sample counts.
    encoder_->time_base = AVRational{1, sampleRate};
    encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(decoder_, decoder, nullptr) < 0 || avcodec_open2(encoder_, encoder, nullptr) < 0) {
        error = "cannot set up the AAC encoder for " + std::to_string(sampleRate) + " Hz";
        return false;
    }
    // frame_size is known only once the encoder is open. The size given here is a start; the fifo
    // grows when a write needs more.
    fifo_ = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels_, encoder_->frame_size * 2);
    planes_.assign(size_t(channels_), {});
    if (fifo_ == nullptr) {
        error = "out of memory";
        return false;
    }
    return true;
}

bool AudioTranscoder::Feed(const uint8_t* data, size_t size, int64_t pts, const PacketSink& sink) {
    const int64_t frameSize = encoder_->frame_size;
    if (!started_) {
        started_ = true;
        fifoStart_ = pts;
    }
    // With 1024-sample frames, fifoStart_ 0 and 320 samples waiting, a pts of 5000 gives a gap of
    // 4680: 704 zeros complete the frame at 0, and the next starts at 5000. A pts of 400 gives a
    // gap of 80, filled with zeros. A negative gap changes nothing: the samples simply follow
    // those before them.
    const int64_t gap = pts - (fifoStart_ + av_audio_fifo_size(fifo_));
    if (gap > frameSize) {
        // Close the samples before the gap with silence to a whole frame and
        // go on from the far side of the gap.
        const int64_t partial = av_audio_fifo_size(fifo_) % frameSize;
        if (partial != 0 && !AppendSilence(frameSize - partial)) return false;
        if (!EncodeFrames(true, sink)) return false;
        fifoStart_ = pts;
    } else if (gap > 0 && !AppendSilence(gap)) {
        return false;
    }
    return Decode(data, size) && EncodeFrames(false, sink);
}

bool AudioTranscoder::Decode(const uint8_t* data, size_t size) {
    packet_->data = const_cast<uint8_t*>(data);
    packet_->size = int(size);
    const int sent = avcodec_send_packet(decoder_, packet_);
    // The packet only borrowed the caller's bytes, and Drain uses the same packet for the
    // encoder's output.
    packet_->data = nullptr;
    packet_->size = 0;
    if (sent < 0) return false;
    while (avcodec_receive_frame(decoder_, decoded_) == 0) {
        const int count = decoded_->nb_samples;
        std::vector<void*> pointers;
        for (int c = 0; c < channels_; ++c) {
            planes_[size_t(c)].resize(size_t(count));
            for (int i = 0; i < count; ++i) planes_[size_t(c)][size_t(i)] = SampleOf(*decoded_, channels_, c, i);
            // Taken after the resize, which may move the channel's buffer.
            pointers.push_back(planes_[size_t(c)].data());
        }
        av_frame_unref(decoded_);
        if (av_audio_fifo_write(fifo_, pointers.data(), count) < count) return false;
    }
    return true;
}

bool AudioTranscoder::AppendSilence(int64_t samples) {
    std::vector<void*> pointers;
    for (int c = 0; c < channels_; ++c) {
        planes_[size_t(c)].assign(size_t(samples), 0.0f);
        pointers.push_back(planes_[size_t(c)].data());
    }
    return av_audio_fifo_write(fifo_, pointers.data(), int(samples)) == int(samples);
}

// Encodes whole frames from the fifo; with `all`, the last partial one too.
bool AudioTranscoder::EncodeFrames(bool all, const PacketSink& sink) {
    const int frameSize = encoder_->frame_size;
    for (;;) {
        const int available = av_audio_fifo_size(fifo_);
        if (available == 0 || (available < frameSize && !all)) return true;
        const int count = std::min(available, frameSize);
        // av_frame_get_buffer sizes the planes from the sample count, format and layout, so these
        // are set first.
        frame_->nb_samples = count;
        frame_->format = encoder_->sample_fmt;
        frame_->sample_rate = encoder_->sample_rate;
        av_channel_layout_copy(&frame_->ch_layout, &encoder_->ch_layout);
        if (av_frame_get_buffer(frame_, 0) < 0) return false;
        av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->data), count);
        frame_->pts = fifoStart_;
        // Keeps fifoStart_ at the first sample still waiting: from 0 with 2500 samples, frames go
        // out at 0 and 1024, and 452 samples stay with fifoStart_ at 2048.
        fifoStart_ += count;
        const int sent = avcodec_send_frame(encoder_, frame_);
        av_frame_unref(frame_);
        if (sent < 0 || !Drain(sink)) return false;
    }
}

bool AudioTranscoder::Drain(const PacketSink& sink) {
    // A frame sent in need not give a packet at once, so the loop ends when the encoder has none
    // ready. The packet is reused, so the sink must take what it needs before it returns.
    while (avcodec_receive_packet(encoder_, packet_) == 0) {
        if (!sink(packet_)) return false;
    }
    return true;
}

bool AudioTranscoder::Finish(const PacketSink& sink) {
    if (!started_) return true;
    if (!EncodeFrames(true, sink)) return false;
    // A null frame tells the encoder that the input has ended, so it releases the packets it held
    // back; it takes no more frames after that.
    avcodec_send_frame(encoder_, nullptr);
    return Drain(sink);
}

}  // namespace kelvara_tool
