// The converter end to end over arbitrary bytes, as `kelvara convert` runs
// it: the recording read from memory through the toolkit, its frames placed
// and written by FFmpeg's muxers into a Matroska or MP4 file in memory, and
// that file read back by FFmpeg's demuxer, which must find every video frame
// that the converter says it wrote. Byte 0's bit 6 chooses MP4 over
// Matroska, bit 7 leaves the audio out.
#include <string>

#include "Converter.h"
#include "MemoryOutput.h"
#include "ToolInput.h"

namespace {

// The video packets that FFmpeg's demuxer reads back from the converted file;
// -1 where it cannot open it.
int64_t VideoPacketsReadBack(kelvara_fuzz::MemoryFile& file) {
    AVFormatContext* context = avformat_alloc_context();
    if (context == nullptr) return -1;
    context->pb = file.Open(true);
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (context->pb == nullptr || avformat_open_input(&context, nullptr, nullptr, nullptr) < 0) {
        avformat_free_context(context);  // freed already where opening failed
        return -1;
    }
    int64_t packets = 0;
    AVPacket* packet = av_packet_alloc();
    while (packet != nullptr && av_read_frame(context, packet) >= 0) {
        if (context->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) ++packets;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
    file.Close();
    return packets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvara_fuzz::ToolInput in;
    if (!kelvara_fuzz::TakeToolInput(data, size, in)) return 0;
    kelvara_fuzz::MemoryFile file;
    kelvara_tool::ConvertSettings settings;
    settings.inputName = "fuzz.dav";
    settings.container = in.targetBits & 1 ? "mp4" : "mkv";
    settings.target.custom = file.Open(false);
    settings.noAudio = in.targetBits & 2;
    if (settings.target.custom == nullptr) return 0;
    kelvara_tool::Converter converter(settings);
    kelvara_tool::Recording recording;
    std::string error;
    auto sink = [&](const kelvara_tool::FrameFacts& f, int32_t streamType) { converter.Take(f, streamType); };
    if (!kelvara_fuzz::ReadToolInput(in, "fuzz.dav", sink, recording, error)) return 0;
    if (!converter.Finish()) {
        if (converter.Error().empty()) kelvara_fuzz::Fail("a failed conversion that gives no reason");
        return 0;
    }
    file.Close();
    if (file.Bytes().empty()) kelvara_fuzz::Fail("a conversion that succeeded and wrote nothing");
    const int64_t video = VideoPacketsReadBack(file);
    if (video < 0) kelvara_fuzz::Fail("FFmpeg cannot open the file the converter wrote");
    if (uint64_t(video) != converter.Counts().video)
        kelvara_fuzz::Fail("FFmpeg reads back another number of video frames than were written");
    return 0;
}
