/*
 * Copies the packets of several camera files into one Matroska file without decoding them. Every
 * input is opened and its streams are declared in the output first, because the header fixes the
 * tracks. A loop then writes the waiting packet with the lowest decoding time and refills the
 * source it came from. Source and Output release their libav objects when destroyed, so the early
 * returns need no release code of their own.
 */
#include "TrackMerger.h"

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

namespace kelvara_tool {

namespace {

std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// One camera's file, read a packet ahead.
struct Source {
    AVFormatContext* context = nullptr;
    AVPacket* next = nullptr;
    bool ended = false;
    int firstStream = 0;  // where its streams begin among the output's

    ~Source() {
        av_packet_free(&next);
        if (context != nullptr) avformat_close_input(&context);
    }
    bool Advance() {
        // av_read_frame does not release what the packet already holds, so the old reference is
        // dropped first.
        av_packet_unref(next);
        ended = av_read_frame(context, next) < 0;
        return !ended;
    }
    // The packet's decoding time in microseconds, for the order of writing.
    int64_t NextTime() const {
        const AVRational base = context->streams[next->stream_index]->time_base;
        // A packet without a decoding time is ordered by its presentation time, and one with
        // neither counts as 0. In a 1/90000 base, 90000 becomes 1000000.
        const int64_t at = next->dts != AV_NOPTS_VALUE ? next->dts : next->pts;
        return av_rescale_q(at == AV_NOPTS_VALUE ? 0 : at, base, AVRational{1, 1000000});
    }
};

struct Output {
    AVFormatContext* context = nullptr;
    ~Output() {
        if (context == nullptr) return;
        // avformat_free_context does not close the file that avio_open opened, so that comes
        // first.
        if (context->pb != nullptr) avio_closep(&context->pb);
        avformat_free_context(context);
    }
};

bool OpenSource(const CameraFile& camera, Source& source, AVFormatContext* output, std::string& error) {
    int result = avformat_open_input(&source.context, camera.path.c_str(), nullptr, nullptr);
    if (result >= 0) result = avformat_find_stream_info(source.context, nullptr);
    source.next = av_packet_alloc();
    if (result < 0 || source.next == nullptr) {
        error = "cannot read back the track of channel " + std::to_string(camera.channel) + ": " + ErrorText(result);
        return false;
    }
    // If the first camera brought two streams, stream 0 of the second becomes output stream 2.
    source.firstStream = int(output->nb_streams);
    const std::string title = "channel " + std::to_string(camera.channel);
    for (unsigned i = 0; i < source.context->nb_streams; ++i) {
        const AVStream* in = source.context->streams[i];
        AVStream* out = avformat_new_stream(output, nullptr);
        if (out == nullptr || avcodec_parameters_copy(out->codecpar, in->codecpar) < 0) {
            error = "out of memory";
            return false;
        }
        // Codec tags belong to a container format; zero lets the Matroska muxer pick its own.
        out->codecpar->codec_tag = 0;
        // Only a hint: writing the header may change it, so packets are later rescaled to the base
        // the output stream then has.
        out->time_base = in->time_base;
        out->avg_frame_rate = in->avg_frame_rate;
        av_dict_set(&out->metadata, "title", title.c_str(), 0);
    }
    // The merge loop compares waiting packets, so each source needs its first one loaded before
    // the loop starts.
    source.Advance();
    return true;
}

}  // namespace

bool MergeTracks(const std::vector<CameraFile>& cameras, const std::string& output, std::string& error) {
    Output out;
    if (avformat_alloc_output_context2(&out.context, nullptr, "matroska", nullptr) < 0) {
        error = "out of memory";
        return false;
    }
    out.context->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    std::vector<std::unique_ptr<Source>> sources;
    for (const CameraFile& camera : cameras) {
        sources.push_back(std::make_unique<Source>());
        if (!OpenSource(camera, *sources.back(), out.context, error)) return false;
    }
    // The recording's time of its first frame, as each camera's file has it.
    if (!sources.empty()) av_dict_copy(&out.context->metadata, sources.front()->context->metadata, 0);
    int result = avio_open(&out.context->pb, output.c_str(), AVIO_FLAG_WRITE);
    if (result >= 0) result = avformat_write_header(out.context, nullptr);
    if (result < 0) {
        error = "cannot write the mkv header: " + ErrorText(result);
        return false;
    }
    for (;;) {
        Source* earliest = nullptr;
        // On equal times the camera listed first wins, since only a strictly lower time replaces
        // the choice.
        for (auto& source : sources)
            if (!source->ended && (earliest == nullptr || source->NextTime() < earliest->NextTime()))
                earliest = source.get();
        if (earliest == nullptr) break;
        AVPacket* packet = earliest->next;
        // Must be read before stream_index is shifted, because afterwards the index counts the
        // output's streams.
        const AVRational from = earliest->context->streams[packet->stream_index]->time_base;
        packet->stream_index += earliest->firstStream;
        av_packet_rescale_ts(packet, from, out.context->streams[packet->stream_index]->time_base);
        // The byte position was that of the input file; -1 marks it as unknown.
        packet->pos = -1;
        // Takes over the packet's reference and leaves the packet blank, so Advance can fill the
        // same AVPacket again.
        result = av_interleaved_write_frame(out.context, packet);
        if (result < 0) {
            error = "write error: " + ErrorText(result);
            return false;
        }
        earliest->Advance();
    }
    result = av_write_trailer(out.context);
    if (result < 0) {
        error = "write error: " + ErrorText(result);
        return false;
    }
    return true;
}

}  // namespace kelvara_tool
