// The typefinder among GStreamer's own: recordings go to kelvarademux, the
// files that other demuxers and parsers know keep going their way, and
// playbin and the discoverer open the samples by themselves.
#include <gst/base/gsttypefindhelper.h>
#include <gst/pbutils/pbutils.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "Pipelines.h"
#include "ToolFixtures.h"

namespace kelvara_gst_test {
namespace {

using kelvara_tool_test::Sample;
using kelvara_tool_test::Scratch;
using kelvara_tool_test::Slurp;

// Turns a file path into the URI form that the discoverer and playbin ask for. GStreamer hands
// back a string from its own allocator, so the text is copied into a std::string and the original
// goes back through g_free.
std::string Uri(const std::string& path) {
    gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
    const std::string text = uri;
    g_free(uri);
    return text;
}

// Made by FFmpeg from its synthetic sources.
std::string FfmpegFile(const std::string& name, const std::string& arguments) {
    // The output path stands last on the command line, as ffmpeg expects, and -y overwrites a file
    // left by an earlier run instead of stopping to ask. A non-zero exit gives an empty path.
    const std::string path = Scratch(name);
    const std::string command = "ffmpeg -hide_banner -loglevel error -y " + arguments + " " + path;
    return std::system(command.c_str()) == 0 ? path : "";
}

// One row of the table below. The bytes come from a function rather than a string, so samples are
// read and ffmpeg is run when the case runs, not while the table is being built at program start.
struct TypeCase {
    const char* name;
    std::function<std::string()> bytes;
    const char* caps;  // what the typefinders together say; "" for nothing
    // Compared when caps were found; in a row that expects no caps the value is not looked at.
    GstTypeFindProbability probability;
};

class TypeFinding : public testing::TestWithParam<TypeCase> {};

// Lets the registered typefinders compete over the bytes alone, without a pipeline. The helper
// keeps the suggestion with the highest probability, so each row checks both who wins and how sure
// the winner was.
TEST_P(TypeFinding, SuggestsTheCapsOfTheRightElement) {
    InitGstreamer();
    const std::string bytes = GetParam().bytes();
    ASSERT_FALSE(bytes.empty());
    GstTypeFindProbability probability = GST_TYPE_FIND_NONE;
    GstCaps* caps = gst_type_find_helper_for_data(nullptr, reinterpret_cast<const guint8*>(bytes.data()),
                                                  bytes.size(), &probability);
    // No caps becomes an empty string, so one comparison covers both outcomes. Both branches
    // allocate with GLib, which is why g_free fits either.
    gchar* text = caps ? gst_caps_to_string(caps) : g_strdup("");
    EXPECT_EQ(std::string(text), GetParam().caps);
    if (caps) {
        EXPECT_EQ(probability, GetParam().probability) << text;
    }
    g_free(text);
    if (caps) gst_caps_unref(caps);
}

std::string SampleBytes(const char* name) { return Slurp(Sample(name)); }

// The start-code rows expect half of GST_TYPE_FIND_POSSIBLE, 50 / 2 = 25, so another typefinder
// that answers POSSIBLE or better wins over them. The names become part of the test names, where
// GoogleTest takes letters, digits and underscores, and two rows may not share one.
INSTANTIATE_TEST_SUITE_P(
    Files, TypeFinding,
    testing::Values(
        TypeCase{"dhav", [] { return SampleBytes("camera.dav"); },
                 "application/x-kelvara, format=(string)dhav, variant=(int)0", GST_TYPE_FIND_LIKELY},
        TypeCase{"jfav", [] { return SampleBytes("camera-jfav.dav"); },
                 "application/x-kelvara, format=(string)jfav, variant=(int)0", GST_TYPE_FIND_LIKELY},
        TypeCase{"startcode0", [] { return SampleBytes("startcode-v0.bin"); },
                 "application/x-kelvara, format=(string)start-code, variant=(int)0",
                 GstTypeFindProbability(GST_TYPE_FIND_POSSIBLE / 2)},
        TypeCase{"startcode1", [] { return SampleBytes("startcode-v1.bin"); },
                 "application/x-kelvara, format=(string)start-code, variant=(int)1",
                 GstTypeFindProbability(GST_TYPE_FIND_POSSIBLE / 2)},
        // Key frames larger than a short look at the stream's start.
        TypeCase{"large_key_frames",
                 [] {
                     // The five frames are laid end to end, with first arguments 100 to 104, so
                     // one frame's end is followed by another's head, unlike in the lone head
                     // cases below.
                     kelvara_test::Bytes stream;
                     for (uint32_t i = 0; i < 5; ++i)
                         kelvara_test::Append(stream, kelvara_test::AvFrameBytes(kelvara_tool_test::KeyFrame(
                                                          100 + i, kelvara_tool_test::At(45), 100000)));
                     return kelvara_tool_test::Text(stream);
                 },
                 "application/x-kelvara, format=(string)dhav, variant=(int)0", GST_TYPE_FIND_LIKELY},
        // One DHAV frame with its checksum right and nothing behind it: the
        // H.264 inside it is what the typefinders see.
        TypeCase{"lone_dhav_head",
                 [] {
                     // Takes bytes 52 to 5153 of the sample. The numbers are tied to the layout of
                     // this very file: with another camera.dav the cut would no longer fall on a
                     // frame.
                     const std::string sample = SampleBytes("camera.dav");
                     return sample.substr(52, 5102);
                 },
                 "video/x-h264, stream-format=(string)byte-stream", GST_TYPE_FIND_LIKELY},
        // The start-code format's first frame alone: its head is not chained.
        TypeCase{"lone_startcode_head",
                 [] {
                     // Takes bytes 16 to 5093, again a cut that holds for this sample's layout
                     // alone.
                     const std::string sample = SampleBytes("startcode-v0.bin");
                     return sample.substr(16, 5078);
                 },
                 "", GST_TYPE_FIND_NONE},
        TypeCase{"ffmpeg_h264", [] { return Slurp(Sample("source/testsrc.h264")); },
                 "video/x-h264, stream-format=(string)byte-stream", GST_TYPE_FIND_LIKELY},
        TypeCase{"ffmpeg_program_stream",
                 [] {
                     // The vob muxer writes MPEG-2 packs, hence mpegversion 2; the row further
                     // down uses the mpeg muxer and expects version 1, although the video inside
                     // is H.264. The version tells of the container, not of the codec.
                     return Slurp(FfmpegFile("testsrc.mpg",
                                             "-f lavfi -i testsrc=size=352x288:rate=25:duration=2 -f lavfi -i "
                                             "sine=sample_rate=48000:duration=2 -c:v mpeg2video -c:a mp2 -f vob"));
                 },
                 "video/mpeg, systemstream=(boolean)true, mpegversion=(int)2", GST_TYPE_FIND_MAXIMUM},
        TypeCase{"ffmpeg_h264_program_stream",
                 [] {
                     return Slurp(FfmpegFile("testsrc-h264.mpg",
                                             "-f lavfi -i testsrc=size=352x288:rate=25:duration=2 -c:v libx264 "
                                             "-preset veryfast -threads 1 -f mpeg"));
                 },
                 "video/mpeg, systemstream=(boolean)true, mpegversion=(int)1", GST_TYPE_FIND_MAXIMUM}),
    [](const testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.name); });

// The parameter is the name of a sample; both tests below run for each one.
class OpenedByTypefinder : public testing::TestWithParam<const char*> {};

TEST_P(OpenedByTypefinder, DiscovererNamesTheVideoAndAudioStreams) {
    InitGstreamer();
    GError* error = nullptr;
    // The timeout is for one URI, here 30 seconds. The call below blocks until the discovery ends,
    // so no main loop is needed.
    GstDiscoverer* discoverer = gst_discoverer_new(30 * GST_SECOND, &error);
    ASSERT_NE(discoverer, nullptr);
    GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, Uri(Sample(GetParam())).c_str(), &error);
    ASSERT_NE(info, nullptr) << (error ? error->message : "");
    EXPECT_EQ(gst_discoverer_info_get_result(info), GST_DISCOVERER_OK);
    std::vector<std::string> streams;
    GList* list = gst_discoverer_info_get_stream_list(info);
    for (GList* l = list; l; l = l->next) {
        GstCaps* caps = gst_discoverer_stream_info_get_caps(GST_DISCOVERER_STREAM_INFO(l->data));
        // The name belongs to the caps, so it is copied into the vector before they are released.
        streams.push_back(gst_structure_get_name(gst_caps_get_structure(caps, 0)));
        gst_caps_unref(caps);
    }
    gst_discoverer_stream_info_list_free(list);
    // The order in which streams are found is not part of the test; sorted, audio comes before
    // video.
    std::sort(streams.begin(), streams.end());
    EXPECT_EQ(streams, (std::vector<std::string>{"audio/x-alaw", "video/x-h264"}));
    // The top of the stream tree is the container itself. Both it and its caps come with a
    // reference that has to be given back.
    GstDiscovererStreamInfo* container = gst_discoverer_info_get_stream_info(info);
    GstCaps* containerCaps = gst_discoverer_stream_info_get_caps(container);
    EXPECT_STREQ(gst_structure_get_name(gst_caps_get_structure(containerCaps, 0)), "application/x-kelvara");
    gst_caps_unref(containerCaps);
    gst_discoverer_stream_info_unref(container);
    // The duration from the recording's own times, as `kelvara info` gives it.
    std::vector<std::string> infoArguments{"info", "--json", Sample(GetParam())};
    // The tool is told the variant of this sample, while the typefinder has to find it alone, as
    // the startcode1 row above expects.
    if (std::string(GetParam()) == "startcode-v1.bin") infoArguments.insert(infoArguments.end(), {"--variant", "1"});
    const double seconds = nlohmann::json::parse(kelvara_tool_test::Kelvara(infoArguments).out)["duration_seconds"];
    // Adding 0.5 before the cut to an integer rounds to whole milliseconds, so a floating point
    // value just under one does not lose it: 7.96 seconds gives 7960 ms, or 7960000000 ns.
    EXPECT_EQ(gst_discoverer_info_get_duration(info), GstClockTime(seconds * 1000 + 0.5) * GST_MSECOND);
    // The tag list is borrowed from info and is not freed here, so info has to outlive its use;
    // the date read from it is a reference of its own.
    const GstTagList* tags = gst_discoverer_info_get_tags(info);
    GstDateTime* when = nullptr;
    ASSERT_TRUE(tags && gst_tag_list_get_date_time(tags, GST_TAG_DATE_TIME, &when));
    gchar* text = gst_date_time_to_iso8601_string(when);
    EXPECT_EQ(std::string(text), "2024-05-10T12:30:45Z");  // TZ=UTC: the recorder's wall clock
    g_free(text);
    gst_date_time_unref(when);
    gst_discoverer_info_unref(info);
    g_object_unref(discoverer);
}

// Runs the whole chain of source, typefinder, demuxer and decoders that playbin builds by itself,
// and counts what reaches the video sink.
TEST_P(OpenedByTypefinder, PlaybinPlaysTheVideoAndAudioToTheEnd) {
    InitGstreamer();
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    ASSERT_NE(playbin, nullptr);
    GstElement* video = gst_element_factory_make("fakesink", nullptr);
    GstElement* audio = gst_element_factory_make("fakesink", nullptr);
    // Without sync the sinks do not wait for the clock, so the recording runs through as fast as
    // it decodes.
    g_object_set(video, "sync", FALSE, nullptr);
    g_object_set(audio, "sync", FALSE, nullptr);
    size_t frames = 0;
    CountBuffers(video, &frames);
    // playbin takes over the two sinks, so releasing playbin further down is enough for all three
    // elements.
    g_object_set(playbin, "uri", Uri(Sample(GetParam())).c_str(), "video-sink", video, "audio-sink", audio, nullptr);
    gst_element_set_state(playbin, GST_STATE_PLAYING);
    PipelineRun run;
    detail::WaitForEnd(playbin, run);
    // Read before the change to NULL, because playbin lets go of its streams when it is stopped.
    gint videoStreams = 0, audioStreams = 0;
    g_object_get(playbin, "n-video", &videoStreams, "n-audio", &audioStreams, nullptr);
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(playbin);
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(videoStreams, 1);
    EXPECT_EQ(audioStreams, 1);
    EXPECT_EQ(frames, 200u);  // decoded pictures
}

// No name function is given, so the cases are numbered 0 to 3 in this order.
INSTANTIATE_TEST_SUITE_P(Samples, OpenedByTypefinder,
                         testing::Values("camera.dav", "camera-jfav.dav", "startcode-v0.bin", "startcode-v1.bin"));

}  // namespace
}  // namespace kelvara_gst_test
