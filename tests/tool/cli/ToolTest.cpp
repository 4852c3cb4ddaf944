// The kelvara program end to end on the sample streams: each subcommand and
// output format against the samples' known contents, every chunking and
// standard input, time windows, damage findings and the ways it refuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "DhavEdit.h"
#include "ToolFixtures.h"

namespace kelvara_tool_test {
namespace {

using nlohmann::json;

// What the samples hold: 200 video frames at 25 per second (a key frame every
// 25), each followed by its 40 ms of audio, after one data frame.
struct SampleCase {
    const char* file;
    std::vector<std::string> options;
    int streamType;
    const char* lastTime;  // recording time of the last timed frame
};

const SampleCase kTimedSamples[] = {
    {"camera.dav", {}, 8, "2024-05-10T12:30:52.960"},
    {"camera-jfav.dav", {}, 10, "2024-05-10T12:30:52.960"},
    {"startcode-v0.bin", {}, 4, "2024-05-10T12:30:52.960"},
    {"startcode-v0.bin", {"--startcode"}, 4, "2024-05-10T12:30:52.960"},
    {"startcode-v1.bin", {"--variant", "1"}, 4, "2024-05-10T12:30:52.960"},
    {"startcode-v1.bin", {"--startcode", "--variant", "1"}, 4, "2024-05-10T12:30:52.960"},
};

std::vector<std::string> Args(std::vector<std::string> head, const SampleCase& c, std::vector<std::string> tail = {}) {
    head.push_back(Sample(c.file));
    head.insert(head.end(), c.options.begin(), c.options.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

std::string Trace(const SampleCase& c) {
    std::string text = c.file;
    for (const std::string& o : c.options) text += " " + o;
    return text;
}

TEST(InfoSummary, EachTimedSampleGivesItsCountsParametersAndTimes) {
    for (const SampleCase& c : kTimedSamples) {
        SCOPED_TRACE(Trace(c));
        const Outcome run = Kelvara(Args({"info", "--json"}, c));
        ASSERT_EQ(run.status, 0) << run.err;
        const json s = json::parse(run.out);
        EXPECT_EQ(s["stream_type"], c.streamType);
        EXPECT_EQ(s["bytes_read"], Slurp(Sample(c.file)).size());
        EXPECT_EQ(s["records"], 401);
        EXPECT_EQ(s["records_by_kind"], json({{"I", 8}, {"P", 192}, {"audio", 200}, {"data", 1}}));
        EXPECT_EQ(s["dropped"], 0);
        EXPECT_EQ(s["video_codecs"], json::parse(R"([{"codec":2,"name":"H.264","frames":200}])"));
        EXPECT_EQ(s["picture_sizes"][0]["width"], 352);
        EXPECT_EQ(s["picture_sizes"][0]["height"], 288);
        EXPECT_EQ(s["frame_rates"][0]["frame_rate"], 25);
        EXPECT_EQ(s["key_frame_interval"], json({{"min", 25}, {"mean", 25.0}, {"max", 25}}));
        // G.711 is 8 bits a sample as stored, whatever the record says.
        EXPECT_EQ(s["audio"], json::parse(R"([{"codec":14,"name":"G.711 A-law","channels":1,"bits_per_sample":8,
            "sample_rate":8000,"frames":200}])"));
        EXPECT_EQ(s["duration_seconds"], 8.0);
        EXPECT_EQ(s["integrity"], "no dropped frames, sequence breaks or time jumps");
        EXPECT_TRUE(s["incomplete_tail"].is_null());
        EXPECT_EQ(s["first_time"], "2024-05-10T12:30:45.000");
        EXPECT_EQ(s["last_time"], c.lastTime);
        EXPECT_TRUE(s["dropped_frames"].empty());
        EXPECT_TRUE(s["sequence_breaks"].empty());
        EXPECT_TRUE(s["time_jumps"].empty());
    }
}

TEST(InfoSummary, AviSampleIsTimedFromItsStartByItsHeadersRates) {
    const Outcome run = Kelvara({"info", "--json", Sample("camera.avi")});
    ASSERT_EQ(run.status, 0) << run.err;
    const json s = json::parse(run.out);
    EXPECT_EQ(s["stream_type_name"], "AVI");
    EXPECT_EQ(s["picture_sizes"][0]["width"], 352);
    EXPECT_EQ(s["frame_rates"][0]["frame_rate"], 25);
    EXPECT_EQ(s["key_frame_interval"], json({{"min", 25}, {"mean", 25.0}, {"max", 25}}));
    EXPECT_EQ(s["audio"][0]["codec"], 14);
    EXPECT_EQ(s["audio"][0]["bits_per_sample"], 8);
    EXPECT_EQ(s["video_codecs"][0]["handler"], "H264");
    EXPECT_EQ(s["video_codecs"][0]["name"], "H.264");
    EXPECT_EQ(s["time_base"], "offset from start");
    EXPECT_EQ(s["first_time"], "00:00:00.000");
    EXPECT_EQ(s["last_time"], "00:00:07.960");
    EXPECT_EQ(s["duration_seconds"], 8.0);
    EXPECT_TRUE(s["incomplete_tail"].is_null()) << "the index behind the data is no frame";
    // The 200 video and 200 audio chunks are kept; what else comes out is
    // dropped (chunk references in the header and the index's entries).
    const json& kinds = s["records_by_kind"];
    EXPECT_EQ(s["records"].get<int>() - s["dropped"].get<int>(), 400);
    EXPECT_EQ(kinds["P"], 192);
    EXPECT_GE(kinds["I"].get<int>(), 8);
}

TEST(InfoSummary, TextNamesTheStreamItsParametersAndSpan) {
    const Outcome run = Kelvara({"info", Sample("camera.dav"), Sample("startcode-v0.bin")});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* expected :
         {"DHAV (8)", "start-code (4)", "401 (8 I, 192 P, 200 audio, 1 data)", "2 (H.264)", "352x288",
          "min 25, mean 25.0, max 25 frames", "codec 14 (G.711 A-law), 1 channel, 8 bits, 8000 Hz",
          "channels            0 (401 frames)", "duration            8.000 s",
          "2024-05-10T12:30:45.000 to 2024-05-10T12:30:52.960 (span 7.960 s)",
          "no dropped frames, sequence breaks or time jumps"})
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
}

json RowsOf(const std::vector<std::string>& args, size_t expected) {
    const Outcome run = Kelvara(args);
    EXPECT_EQ(run.status, 0) << run.err;
    const auto rows = run.JsonLines();
    EXPECT_EQ(rows.size(), expected);
    return json(rows);
}

TEST(FramesRows, DhavRowsCarryOnlyWhatEachKindOfFrameSets) {
    const json rows = RowsOf({"frames", "--json", Sample("camera.dav")}, 401);
    // data, I, audio, P: the first frames of the sample.
    EXPECT_EQ(rows[0], json::parse(R"({"index":0,"kind":"data","dropped":false,"offset":0,"channel":0,"frame_len":52,
        "data_len":8,"subtype":5,"time":"2024-05-10T12:30:45.000","timestamp":1715344245,"millis":0})"));
    EXPECT_EQ(rows[1]["kind"], "I");
    EXPECT_EQ(rows[1]["width"], 352);
    EXPECT_EQ(rows[1]["frame_rate"], 25);
    EXPECT_EQ(rows[1]["data_len"], 5062);
    EXPECT_EQ(rows[1]["sequence"], 1000);
    EXPECT_EQ(rows[2], json::parse(R"({"index":2,"kind":"audio","dropped":false,"offset":5154,"channel":0,
        "codec":14,"codec_name":"G.711 A-law","frame_len":356,"data_len":320,"channels":1,"bits_per_sample":8,
        "sample_rate":8000,"time":"2024-05-10T12:30:45.000","timestamp":1715344245,"millis":0})"));
    EXPECT_EQ(rows[3]["kind"], "P");
    EXPECT_EQ(rows[3]["codec"], 2);
    // A P frame of this format carries no picture size or rate: none shown,
    // although the record still holds those of an earlier frame.
    for (const char* absent : {"width", "height", "frame_rate", "scan_mode", "video_codec"})
        EXPECT_FALSE(rows[3].contains(absent)) << absent;
    // The counter of the sample's heads stays 0: video frames are spaced by
    // the frame rate, audio takes the time of the video frame before it.
    EXPECT_EQ(rows[3]["time"], "2024-05-10T12:30:45.040");
    EXPECT_EQ(rows[4]["time"], "2024-05-10T12:30:45.040");
    EXPECT_EQ(rows[400]["time"], "2024-05-10T12:30:52.960");
}

TEST(FramesRows, StartCodeFramesTakeTheirTimeFromTheKeyFramesClock) {
    const json rows = RowsOf({"frames", "--json", Sample("startcode-v0.bin")}, 401);
    EXPECT_EQ(rows[0], json::parse(R"({"index":0,"kind":"data","dropped":false,"offset":0,"frame_len":16,
        "data_len":8,"subtype":5})"));
    EXPECT_EQ(rows[1]["scan_mode"], 0);
    EXPECT_EQ(rows[1]["video_codec"], 2);
    EXPECT_EQ(rows[1]["time"], "2024-05-10T12:30:45.000");
    EXPECT_EQ(rows[1]["millis"], 0);
    EXPECT_EQ(rows[2]["millis"], 0);  // audio is stamped without moving the clock
    EXPECT_EQ(rows[3]["millis"], 40);
    EXPECT_EQ(rows[3]["time"], "2024-05-10T12:30:45.040");
    EXPECT_EQ(rows[3]["width"], 352);
    EXPECT_EQ(rows[3]["timestamp"], 1715344245);
    EXPECT_EQ(rows[51]["kind"], "I");  // the second key frame restarts the clock
    EXPECT_EQ(rows[51]["time"], "2024-05-10T12:30:46.000");
}

TEST(FramesRows, AviRowsAreTimedFromTheStartWithoutACalendarTimestamp) {
    const Outcome run = Kelvara({"frames", "--json", Sample("camera.avi")});
    ASSERT_EQ(run.status, 0) << run.err;
    int video = 0, audio = 0;
    for (const json& row : run.JsonLines()) {
        EXPECT_FALSE(row.contains("timestamp"));
        if (row["dropped"].get<bool>()) {
            EXPECT_FALSE(row.contains("time"));
            continue;
        }
        // 25 frames a second; 320 bytes of 8 kHz G.711 are 40 ms.
        if (row["kind"] == "audio") {
            char expected[32];
            std::snprintf(expected, sizeof expected, "00:00:%02d.%03d", audio * 40 / 1000, audio * 40 % 1000);
            EXPECT_EQ(row["time"], expected);
            ++audio;
        }
        if (row["kind"] == "P") {
            ++video;
            EXPECT_EQ(row["video_codec"], 2);
            EXPECT_EQ(row["codec_name"], "H.264");
            EXPECT_EQ(row["height"], 288);
        }
    }
    EXPECT_EQ(video, 192);
    EXPECT_EQ(audio, 200);
}

TEST(FramesRows, CsvHasOneHeaderAndEmptyCellsForFieldsNotSet) {
    const Outcome run = Kelvara({"frames", "--csv", Sample("camera.dav")});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = run.Lines();
    ASSERT_EQ(lines.size(), 402u);
    EXPECT_EQ(lines[0],
              "index,kind,dropped,reason,offset,channel,sequence,codec,codec_name,frame_len,data_len,subtype,width,"
              "height,frame_rate,scan_mode,video_codec,channels,bits_per_sample,sample_rate,time,timestamp,millis");
    EXPECT_EQ(lines[2], "1,I,false,,52,0,1000,2,H.264,5102,5062,,352,288,25,,,,,,2024-05-10T12:30:45.000,1715344245,0");
    EXPECT_EQ(lines[4].substr(0, 10), "3,P,false,");
    EXPECT_NE(lines[4].find(",,,,,,,,,,2024-05-10T12:30:45.040,1715344245,40"), std::string::npos) << lines[4];
}

TEST(FramesRows, TextRowsNameIndexKindAndWhetherKept) {
    const Outcome run = Kelvara({"frames", Sample("camera-jfav.dav")});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = run.Lines();
    ASSERT_EQ(lines.size(), 401u);
    EXPECT_EQ(lines[1].substr(0, 65), "     1  I       kept    offset=52 channel=0 sequence=1000 codec=2");
    EXPECT_NE(lines[1].find(" width=352 height=288 frame_rate=25 time=2024-05-10T12:30:45.000"), std::string::npos);
    EXPECT_NE(lines[2].find(" codec_name=\"G.711 A-law\" "), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3].find("width="), std::string::npos) << lines[3];
}

TEST(FramesRows, KeyframesOptionGivesTheKeyFramesAlone) {
    for (const SampleCase& c : kTimedSamples) {
        SCOPED_TRACE(Trace(c));
        const json rows = RowsOf(Args({"frames", "--json", "--keyframes"}, c), 8);
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i]["kind"], "I");
            EXPECT_EQ(rows[i]["time"], "2024-05-10T12:30:" + std::to_string(45 + i) + ".000");
        }
    }
}

TEST(Chunking, EveryChunkSizeAndStandardInputGiveTheSameRows) {
    for (const SampleCase& c : kTimedSamples) {
        SCOPED_TRACE(Trace(c));
        const Outcome whole = Kelvara(Args({"frames", "--json"}, c));
        ASSERT_EQ(whole.status, 0);
        ASSERT_EQ(whole.Lines().size(), 401u);
        for (const char* chunk : {"1", "7919", "4K", "1M"}) {
            SCOPED_TRACE(chunk);
            const Outcome run = Kelvara(Args({"frames", "--json", "--chunk", chunk}, c));
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.out, whole.out);
        }
        std::vector<std::string> piped = {"frames", "--json", "-", "--chunk", "997"};
        piped.insert(piped.end(), c.options.begin(), c.options.end());
        const Outcome fromStdin = Kelvara(piped, Sample(c.file));
        EXPECT_EQ(fromStdin.status, 0);
        EXPECT_EQ(fromStdin.out, whole.out);
    }
}

TEST(Chunking, AviFramesAreTheSameInEveryChunking) {
    const Outcome whole = Kelvara({"frames", "--json", Sample("camera.avi")});
    ASSERT_EQ(whole.status, 0);
    // The data chunks alone: the header's filler and the index are passed over.
    EXPECT_EQ(whole.Lines().size(), 400u);
    for (const char* chunk : {"1", "13", "7919", "1M"}) {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(Kelvara({"frames", "--json", "--chunk", chunk, Sample("camera.avi")}).out, whole.out);
    }
}

TEST(Extract, VideoAndAudioAreThePayloadsThatWentIn) {
    std::vector<SampleCase> all(std::begin(kTimedSamples), std::end(kTimedSamples));
    all.push_back({"camera.avi", {}, 11, ""});
    const std::string video = Slurp(Sample("source/testsrc.h264")), audio = Slurp(Sample("source/sine.alaw"));
    for (const SampleCase& c : all) {
        SCOPED_TRACE(Trace(c));
        const Outcome run = Kelvara(
            Args({"extract", "--force"}, c, {"--video", Scratch("v.h264"), "--audio", Scratch("a.alaw"), "--chunk", "5K"}));
        ASSERT_EQ(run.status, 0) << run.err;
        // The summary goes to standard error, so that an output may be standard output.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "video: 200 frames, " + std::to_string(video.size()) + " bytes to " + Scratch("v.h264") +
                               "\naudio: 200 frames, 64000 bytes to " + Scratch("a.alaw") + "\n");
        EXPECT_TRUE(Slurp(Scratch("v.h264")) == video);
        EXPECT_TRUE(Slurp(Scratch("a.alaw")) == audio);
    }
}

TEST(TimeWindow, FramesRecordedInsideTheWindowAreKept) {
    // Two whole seconds: 50 video frames and their 50 audio frames.
    const json rows = RowsOf(
        {"frames", "--json", Sample("camera.dav"), "--from", "2024-05-10T12:30:47", "--to", "2024-05-10 12:30:48"},
        100);
    EXPECT_EQ(rows.front()["time"], "2024-05-10T12:30:47.000");
    EXPECT_EQ(rows.front()["index"], 101);
    EXPECT_EQ(rows.back()["time"], "2024-05-10T12:30:48.960");
    EXPECT_EQ(RowsOf({"frames", "--json", Sample("camera.dav"), "--to", "2024-05-10T12:30:45"}, 51).size(), 51u);
    EXPECT_EQ(RowsOf({"frames", "--json", Sample("camera.dav"), "--from", "2024-05-11"}, 0).size(), 0u);
}

TEST(TimeWindow, ExtractCutsTheSecondThatIsAsked) {
    const Outcome run = Kelvara({"extract", "--force", Sample("startcode-v0.bin"), "--from", "2024-05-10T12:30:46.000", "--to",
                                 "2024-05-10T12:30:46", "--audio", Scratch("cut.alaw")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "audio: 25 frames, 8000 bytes to " + Scratch("cut.alaw") + "\n");
    EXPECT_TRUE(Slurp(Scratch("cut.alaw")) == Slurp(Sample("source/sine.alaw")).substr(8000, 8000));
}

void Rechecksum(std::string& stream, size_t head) {
    unsigned sum = 0;
    for (size_t i = 0; i < 23; ++i) sum += uint8_t(stream[head + i]);
    stream[head + 23] = char(sum & 0xFF);
}

TEST(Integrity, DamagedHeaderAndTheFrameAfterTheGapAreReported) {
    std::string stream = Slurp(Sample("camera.dav"));
    const auto heads = DhavHeads(stream);
    ASSERT_EQ(heads.size(), 401u);
    stream[heads[9] + 23] = char(stream[heads[9] + 23] ^ 0x5A);  // the P frame numbered 1004
    WriteFile(Scratch("damaged.dav"), stream);

    // Read as the library's handle reads: the damaged head, and the next P
    // frame (1005), dropped because its number jumps past the last one taken
    // (1003); each with its head's offset and the reason. The sample's counter
    // stands still, so frames are spaced by their sequence numbers: 1005 and
    // the audio after it lie five frame intervals after 1000, though the head
    // of 1004 is lost.
    const Outcome immediate = Kelvara({"info", "--json", "--reading", "immediate", Scratch("damaged.dav")});
    ASSERT_EQ(immediate.status, 0) << immediate.err;
    const json s = json::parse(immediate.out);
    EXPECT_EQ(s["dropped"], 2);
    EXPECT_EQ(s["dropped_by_reason"], json({{"checksum", 1}, {"sequence-break", 1}}));
    json expected = json::parse(R"([
        {"first_index":9,"last_index":9,"count":1,"offset":0,"reasons":{"checksum":1},
         "time_before":"2024-05-10T12:30:45.120","time_after":"2024-05-10T12:30:45.120"},
        {"first_index":11,"last_index":11,"count":1,"offset":0,"reasons":{"sequence-break":1},
         "time_before":"2024-05-10T12:30:45.120","time_after":"2024-05-10T12:30:45.200"}])");
    expected[0]["offset"] = heads[9];
    expected[1]["offset"] = heads[11];
    EXPECT_EQ(s["dropped_frames"], expected);
    EXPECT_EQ(s["sequence_breaks"], json::parse(R"([{"index":13,"channel":0,"from":1003,"to":1006}])"));
    // Only the damaged head is of unknown kind; the dropped P frame is known.
    EXPECT_EQ(s["records_by_kind"]["unknown"], 1);
    const json dropped = RowsOf({"frames", "--json", "--reading", "immediate", Scratch("damaged.dav")}, 401);
    EXPECT_EQ(
        dropped[9],
        json({{"index", 9}, {"kind", "unknown"}, {"dropped", true}, {"reason", "checksum"}, {"offset", heads[9]}}));
    EXPECT_EQ(dropped[11]["kind"], "P");
    EXPECT_EQ(dropped[11]["sequence"], 1005);
    EXPECT_EQ(dropped[11]["reason"], "sequence-break");

    // The complete reading keeps 1005, whose bytes are whole, and marks it;
    // the break in the numbering is found there.
    const Outcome complete = Kelvara({"info", "--json", Scratch("damaged.dav")});
    ASSERT_EQ(complete.status, 0) << complete.err;
    const json c = json::parse(complete.out);
    EXPECT_EQ(c["dropped"], 1);
    EXPECT_EQ(c["dropped_by_reason"], json({{"checksum", 1}}));
    EXPECT_EQ(c["sequence_breaks"], json::parse(R"([{"index":11,"channel":0,"from":1003,"to":1005}])"));
    const json kept = RowsOf({"frames", "--json", Scratch("damaged.dav")}, 401);
    EXPECT_EQ(kept[9]["reason"], "checksum");
    EXPECT_EQ(kept[11]["sequence"], 1005);
    EXPECT_EQ(kept[11]["dropped"], false);
    EXPECT_EQ(kept[11]["reference_missing"], true);
    EXPECT_FALSE(kept[13].contains("reference_missing"));
}

// The sample with the heads first..last (video frame i at head 1 + 2i, its
// audio at 2 + 2i) an hour ahead: hour field (bits 12-16 of the date word at
// header bytes 16-19) 12 -> 13.
std::string HourAhead(size_t first, size_t last) {
    std::string stream = Slurp(Sample("camera.dav"));
    const auto heads = DhavHeads(stream);
    for (size_t i = first; i <= last; ++i) {
        uint32_t date = 0;
        for (int b = 0; b < 4; ++b) date |= uint32_t(uint8_t(stream[heads[i] + 16 + b])) << (8 * b);
        date += 1u << 12;
        for (int b = 0; b < 4; ++b) stream[heads[i] + 16 + b] = char(date >> (8 * b));
        Rechecksum(stream, heads[i]);
    }
    return stream;
}

TEST(Integrity, RecordingTimeThatJumpsIsReportedBothWays) {
    // Video frames 60 to 69 and their audio, recorded at 12:30:47.
    WriteFile(Scratch("jump.dav"), HourAhead(121, 140));
    const Outcome run = Kelvara({"info", "--json", Scratch("jump.dav")});
    ASSERT_EQ(run.status, 0) << run.err;
    const json s = json::parse(run.out);
    EXPECT_EQ(s["dropped"], 0);
    EXPECT_TRUE(s["bad_times"].empty());
    // A frame in another second starts that second's count of frames; the
    // frames back in 12:30:47 (from the twentieth of that second on) are
    // timed back from the step to 12:30:48.
    EXPECT_EQ(s["time_jumps"], json::parse(R"([
        {"index":121,"channel":0,"from":"2024-05-10T12:30:47.360","to":"2024-05-10T13:30:47.000","seconds":3599.64},
        {"index":141,"channel":0,"from":"2024-05-10T13:30:47.360","to":"2024-05-10T12:30:47.800","seconds":-3599.56}])"));
    const Outcome text = Kelvara({"info", Scratch("jump.dav")});
    EXPECT_NE(text.out.find("time jump           #121 channel 0: 2024-05-10T12:30:47.360 then "
                            "2024-05-10T13:30:47.000 (+3599.640 s)"),
              std::string::npos)
        << text.out;
}

TEST(Integrity, ALoneFrameAnHourAheadIsABadTimeAndNoJump) {
    // Video frame 60 alone, without a moving millisecond counter.
    WriteFile(Scratch("lone.dav"), HourAhead(121, 121));
    const json s = json::parse(Kelvara({"info", "--json", Scratch("lone.dav")}).out);
    EXPECT_TRUE(s["time_jumps"].empty());
    EXPECT_EQ(s["bad_times"], json::parse(R"([{"index":121,"channel":0,"stated_time":"2024-05-10T13:30:47.000",
                                                "time":"2024-05-10T12:30:47.400"}])"));
    EXPECT_NEAR(s["duration_seconds"].get<double>(), 8.0, 1e-9);
    // Its audio and the frames after it keep their places in 12:30:47.
    const auto rows = Kelvara({"frames", "--json", Scratch("lone.dav")}).JsonLines();
    ASSERT_GT(rows.size(), 123u);
    EXPECT_EQ(rows[122]["time"], "2024-05-10T12:30:47.400");
    EXPECT_EQ(rows[123]["time"], "2024-05-10T12:30:47.440");
}

TEST(Refusals, BadInputsAndCommandLinesPrintOneLineAndNothingElse) {
    WriteFile(Scratch("empty.bin"), "");
    std::string garbage;
    for (int i = 0; i < 200000; ++i) garbage += char(20 + (i * 7) % 200);
    WriteFile(Scratch("garbage.bin"), garbage);
    const std::string dav = Sample("camera.dav"), missing = Scratch("no-such-file.dav");
    const RefusalCase cases[] = {
        {"missing file", {"frames", missing}, 1, "no-such-file.dav: cannot open"},
        {"directory", {"info", std::string(KELVARA_SAMPLES)}, 1, "cannot open: is a directory"},
        {"empty input", {"info", Scratch("empty.bin")}, 1, "empty.bin: empty input"},
        {"garbage", {"frames", "--csv", Scratch("garbage.bin")}, 1, "garbage.bin: no stream recognised"},
        {"garbage as start-code", {"frames", "--startcode", Scratch("garbage.bin")}, 1, "no stream recognised"},
        {"garbage extracted", {"extract", Scratch("garbage.bin"), "--video", Scratch("g.h264")}, 1, "no stream"},
        {"chunk of zero", {"frames", dav, "--chunk", "0"}, 2, "--chunk"},
        {"chunk with a bad suffix", {"frames", dav, "--chunk", "12X"}, 2, "--chunk"},
        {"unknown option", {"frames", dav, "--bogus"}, 2, "bogus"},
        {"no subcommand", {}, 2, "subcommand"},
        {"no input", {"info"}, 2, "inputs"},
        {"extract to nowhere", {"extract", dav}, 2, "--video"},
        {"bad time", {"frames", dav, "--from", "yesterday"}, 2, "--from"},
        {"json and csv", {"frames", dav, "--json", "--csv"}, 2, "excludes"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome run = Kelvara(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_EQ(std::fopen(Scratch("g.h264").c_str(), "rb"), nullptr);  // no half-made output left behind
}

TEST(Refusals, FileErrorsAreOneLineNamingTheFile) {
    const Outcome run = Kelvara({"frames", Scratch("no-such-file.dav")});
    EXPECT_EQ(run.err, "kelvara: " + Scratch("no-such-file.dav") + ": cannot open: No such file or directory\n");
}

}  // namespace
}  // namespace kelvara_tool_test

namespace kelvara_tool_test {
namespace {

// Runs kelvara with standard error on a terminal (script(1) gives it one) and
// returns what the terminal showed; standard output goes to a file.
std::string OnATerminal(const std::vector<std::string>& args) {
    std::string command = Quote(KELVARA_TOOL);
    for (const std::string& arg : args) command += " " + Quote(arg);
    command += " >" + Quote(Scratch("terminal.out"));
    const std::string shown = Scratch("terminal.log");
    const std::string run = "script -qec " + Quote(command) + " /dev/null >" + Quote(shown) + " 2>&1";
    EXPECT_EQ(std::system(run.c_str()), 0) << run;
    return Slurp(shown);
}

TEST(Progress, ShownOnATerminalAndNotWhenAskedAway) {
    // script(1) needs a pseudo-terminal, which a machine may not offer.
    if (std::system("script -qec true /dev/null >/dev/null 2>&1 </dev/null") != 0)
        GTEST_SKIP() << "no terminal can be had here (script(1))";
    const std::string shown = OnATerminal({"info", "--chunk", "1K", Sample("camera.dav")});
    EXPECT_NE(shown.find("%"), std::string::npos) << shown;
    EXPECT_NE(shown.find("MB/s"), std::string::npos) << shown;
    EXPECT_NE(shown.find("frames"), std::string::npos) << shown;
    EXPECT_NE(Slurp(Scratch("terminal.out")).find("DHAV (8)"), std::string::npos);
    const std::string quiet = OnATerminal({"info", "--chunk", "1K", "--no-progress", Sample("camera.dav")});
    EXPECT_EQ(quiet.find("MB/s"), std::string::npos) << quiet;
}

}  // namespace
}  // namespace kelvara_tool_test
