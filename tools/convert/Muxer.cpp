#include "Muxer.h"

#include <cctype>
#include <cerrno>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include "Platform.h"

namespace kelvara_tool {

namespace {

const char* MuxerName(const std::string& container) {
    if (container == "mp4") return "mp4";
    if (container == "mov") return "mov";
    return "matroska";
}

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

bool Holds(const std::string& container, AVCodecID codec, int compliance) {
    const AVOutputFormat* format = av_guess_format(MuxerName(container), nullptr, nullptr);
    return format != nullptr && avformat_query_codec(format, codec, compliance) == 1;
}

// The output written through an open descriptor, as libavformat asks.
int WriteToDescriptor(void* opaque, uint8_t* data, int size) {
    return WriteAll(*static_cast<int*>(opaque), data, size_t(size)) ? size : AVERROR(EIO);
}

int64_t SeekInDescriptor(void* opaque, int64_t offset, int whence) {
    const int fd = *static_cast<int*>(opaque);
    if (whence == AVSEEK_SIZE) return DescriptorSize(fd);
    const int64_t at = SeekDescriptor(fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
}

constexpr int kDescriptorBuffer = 64 * 1024;

}  // namespace

std::string ContainerOf(const std::string& format, const std::string& output) {
    std::string name = Lower(format);
    if (name.empty()) {
        const size_t dot = output.find_last_of('.');
        const size_t slash = output.find_last_of('/');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
        name = Lower(output.substr(dot + 1));
    }
    if (name == "matroska") name = "mkv";
    return name == "mp4" || name == "mkv" || name == "mov" ? name : std::string();
}

// Matroska holds G.711 in its compatibility codec entry (A_MS/ACM), which
// libavformat counts as unofficial; every player that reads Matroska reads it.
bool ContainerHoldsAudio(const std::string& container, AVCodecID codec) {
    return Holds(container, codec, container == "mkv" ? FF_COMPLIANCE_UNOFFICIAL : FF_COMPLIANCE_NORMAL);
}
bool ContainerHoldsVideo(const std::string& container, AVCodecID codec) {
    return Holds(container, codec, FF_COMPLIANCE_NORMAL);
}

Muxer::~Muxer() {
    if (context_ != nullptr) {
        CloseOutput();
        avformat_free_context(context_);
    }
    av_packet_free(&packet_);
}

int Muxer::OpenOutput(const MuxTarget& target) {
    if (target.custom != nullptr) {
        context_->pb = target.custom;
        context_->flags |= AVFMT_FLAG_CUSTOM_IO;
        customOutput_ = true;
        return 0;
    }
    if (target.descriptor < 0) return avio_open(&context_->pb, target.url.c_str(), AVIO_FLAG_WRITE);
    descriptor_ = target.descriptor;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kDescriptorBuffer));
    if (buffer != nullptr)
        context_->pb = avio_alloc_context(buffer, kDescriptorBuffer, 1, &descriptor_, nullptr, WriteToDescriptor,
                                          SeekInDescriptor);
    if (context_->pb == nullptr) {
        av_free(buffer);
        return AVERROR(ENOMEM);
    }
    return 0;
}

// Sends on what is buffered and lets go of the output; the descriptor
// stays open, as its owner closes it.
int Muxer::CloseOutput() {
    if (context_->pb == nullptr) return 0;
    if (customOutput_) {
        avio_flush(context_->pb);
        const int result = context_->pb->error;
        context_->pb = nullptr;  // the caller's to close
        return result;
    }
    if (descriptor_ < 0) return avio_closep(&context_->pb);
    avio_flush(context_->pb);
    const int result = context_->pb->error;
    av_freep(&context_->pb->buffer);
    avio_context_free(&context_->pb);
    return result;
}

bool Muxer::Open(const std::string& container, const MuxTarget& target, const std::optional<std::string>& creation,
                 const VideoTrack* video, const AudioTrack* audio, std::string& error) {
    av_log_set_level(AV_LOG_ERROR);  // the libraries' own notes are not for the tool's users
    packet_ = av_packet_alloc();
    if (packet_ == nullptr || avformat_alloc_output_context2(&context_, nullptr, MuxerName(container), nullptr) < 0) {
        error = "out of memory";
        return false;
    }
    if (video != nullptr) {
        video_ = avformat_new_stream(context_, nullptr);
        if (video_ == nullptr) return error = "out of memory", false;
        AVCodecParameters* p = video_->codecpar;
        p->codec_type = AVMEDIA_TYPE_VIDEO;
        p->codec_id = video->codec;
        p->width = video->width;
        p->height = video->height;
        p->extradata = static_cast<uint8_t*>(av_mallocz(video->parameterSets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (p->extradata == nullptr) return error = "out of memory", false;
        std::copy(video->parameterSets.begin(), video->parameterSets.end(), p->extradata);
        p->extradata_size = int(video->parameterSets.size());
        video_->time_base = AVRational{1, 1000};
        video_->avg_frame_rate = AVRational{int(video->frameRate.frames), int(video->frameRate.seconds)};
    }
    if (audio != nullptr) {
        audio_ = avformat_new_stream(context_, nullptr);
        if (audio_ == nullptr) return error = "out of memory", false;
        audioBase_ = AVRational{1, audio->sampleRate};
        audio_->time_base = audioBase_;
        if (!ContainerHoldsAudio(container, audio->codec.id)) {
            transcoder_ = std::make_unique<AudioTranscoder>();
            if (!transcoder_->Open(audio->codec, audio->sampleRate, audio->channels, error)) return false;
            avcodec_parameters_from_context(audio_->codecpar, transcoder_->Encoder());
        } else {
            AVCodecParameters* p = audio_->codecpar;
            p->codec_type = AVMEDIA_TYPE_AUDIO;
            p->codec_id = audio->codec.id;
            p->sample_rate = audio->sampleRate;
            av_channel_layout_default(&p->ch_layout, audio->channels);
            if (audio->codec.bytesPerSample > 0) {
                p->bits_per_coded_sample = audio->codec.bytesPerSample * 8;
                p->block_align = audio->codec.bytesPerSample * audio->channels;
                p->bit_rate = int64_t(audio->sampleRate) * p->block_align * 8;
            }
            if (!audio->config.empty()) {
                p->extradata = static_cast<uint8_t*>(av_mallocz(audio->config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
                if (p->extradata == nullptr) return error = "out of memory", false;
                std::copy(audio->config.begin(), audio->config.end(), p->extradata);
                p->extradata_size = int(audio->config.size());
            }
        }
    }
    if (container == "mkv") context_->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    if (creation) av_dict_set(&context_->metadata, "creation_time", creation->c_str(), 0);
    AVDictionary* options = nullptr;
    // A streamed output cannot be rewound: MP4 and QuickTime are then
    // written as fragments, each beginning at a key frame. Their header waits
    // for the first fragment, so that it knows where each track begins (the
    // AAC encoder's priming samples before 0) and states it in edit lists as
    // a file's header does; without them the first video frame would last
    // as long as the priming and every later one would be shown that late.
    streamed_ = target.streamed;
    if (streamed_ && container != "mkv") av_dict_set(&options, "movflags", "frag_keyframe+delay_moov", 0);
    int result = OpenOutput(target);
    if (result >= 0) result = avformat_write_header(context_, &options);
    av_dict_free(&options);
    if (result < 0) {
        error = "cannot write the " + container + " header: " + ErrorText(result);
        return false;
    }
    headerWritten_ = true;
    return true;
}

bool Muxer::Write(AVPacket* packet, AVStream* stream, AVRational from) {
    packet->stream_index = stream->index;
    av_packet_rescale_ts(packet, from, stream->time_base);
    if (av_interleaved_write_frame(context_, packet) < 0) failed_ = true;
    // The muxers hand a fragment (a Matroska cluster, an MP4 fragment) to
    // the output whole, once it is complete: sent on at once, the output
    // ends with a whole fragment whenever the writing stops.
    if (streamed_) avio_flush(context_->pb);
    return !failed_;
}

bool Muxer::WriteVideo(const uint8_t* data, size_t size, int64_t ptsMillis, int64_t dtsMillis, int64_t durationMillis,
                       bool key) {
    if (video_ == nullptr || failed_) return !failed_;
    av_packet_unref(packet_);
    packet_->data = const_cast<uint8_t*>(data);  // copied by the muxer, never written
    packet_->size = int(size);
    packet_->pts = ptsMillis;
    packet_->dts = dtsMillis;
    packet_->duration = durationMillis;
    packet_->flags = key ? AV_PKT_FLAG_KEY : 0;
    return Write(packet_, video_, AVRational{1, 1000});
}

bool Muxer::WriteAudio(const uint8_t* data, size_t size, int64_t ptsSamples, int64_t samples) {
    if (audio_ == nullptr || failed_) return !failed_;
    if (transcoder_)
        return transcoder_->Feed(data, size, ptsSamples,
                                 [this](AVPacket* packet) { return Write(packet, audio_, audioBase_); });
    av_packet_unref(packet_);
    packet_->data = const_cast<uint8_t*>(data);
    packet_->size = int(size);
    packet_->pts = packet_->dts = ptsSamples;
    packet_->duration = samples;
    packet_->flags = AV_PKT_FLAG_KEY;
    return Write(packet_, audio_, audioBase_);
}

bool Muxer::Finish(std::string& error) {
    if (transcoder_ && !transcoder_->Finish([this](AVPacket* packet) { return Write(packet, audio_, audioBase_); }))
        failed_ = true;
    int result = failed_ ? AVERROR(EIO) : av_write_trailer(context_);
    if (result >= 0) result = CloseOutput();
    if (result < 0) {
        error = "write error: " + ErrorText(result);
        return false;
    }
    return true;
}

}  // namespace kelvara_tool
