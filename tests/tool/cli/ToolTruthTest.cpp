// The kelvara program tells the truth about a recording and does it no harm:
// outputs that cannot hurt the input, every input reported, millisecond
// times in the recorder's own clock, channels, offsets and drop reasons,
// cuts that decode, bounded memory, and the conventions of its command line.
// Each case runs on a small stream that the test writes.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <map>
#include <sstream>

#include "Processes.h"
#include "ToolFixtures.h"

// Address and thread sanitizers, as GCC and clang tell of them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KELVARA_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The feature checks stand in their own nested block, because a compiler without __has_feature
// could not parse such a call on the same line as the defined() test.
#define KELVARA_UNDER_SANITIZER 1
#endif
#endif
#ifndef KELVARA_UNDER_SANITIZER
// From here on the macro is always defined, as 0 or 1, so the memory test can use it in a plain
// #if.
#define KELVARA_UNDER_SANITIZER 0
#endif

namespace kelvara_tool_test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// ---------------------------------------------------------------- outputs

struct InputAsOutputCase {
    const char* what;
    const char* option;
    int link;  // 0: the input's own name, 1: a symbolic link to it, 2: a hard link
};

// A refusal shows in four ways: status 2, nothing on standard output, one line on standard error,
// and an input with the same bytes as before.
TEST(SafeOutputs, AnOutputThatIsTheInputIsRefusedAndTheInputStaysByteForByte) {
    const std::string original = Slurp(Sample("camera.dav"));
    const InputAsOutputCase cases[] = {
        {"video to the input", "--video", 0},
        {"audio to the input", "--audio", 0},
        {"video to a symbolic link to the input", "--video", 1},
        {"audio to a hard link of the input", "--audio", 2},
    };
    for (const InputAsOutputCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string input = Scratch("precious.dav"), link = Scratch("precious-link.dav");
        // Written afresh for each case, so a run that damaged the input cannot make the next case
        // fail as well.
        WriteFile(input, original);
        // A link left by the case before, or by an earlier run, has to go first, since creating a
        // link throws when the name is taken. Removing a symbolic link leaves its target alone,
        // and removing a missing name is no error.
        fs::remove(link);
        if (c.link == 1) fs::create_symlink(input, link);
        if (c.link == 2) fs::create_hard_link(input, link);
        // With link 0 the output is the input's own path. In the other cases the two paths differ
        // as text, so comparing names alone would not find the clash.
        const Outcome run = Kelvara({"extract", input, c.option, c.link == 0 ? input : link});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("is the input"), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both whole recordings on a
        // mismatch.
        EXPECT_TRUE(Slurp(input) == original) << "the input was changed";
        // A program that put its output in place by renaming would turn the link into a regular
        // file and still leave the input's bytes alone, so the link is checked by itself.
        if (c.link == 1) {
            EXPECT_TRUE(fs::is_symlink(link));
        }
    }
}

TEST(SafeOutputs, AnOutputThatIsTheFileOnStandardInputIsRefused) {
    const std::string input = Scratch("precious-stdin.dav"), original = Slurp(Sample("camera.dav"));
    WriteFile(input, original);
    // The command line names the input only as "-", so the clash shows only when the output is
    // compared with the file that standard input is open on.
    const Outcome run = Kelvara({"extract", "-", "--video", input}, input);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("is the input (standard input)"), std::string::npos) << run.err;
    EXPECT_TRUE(Slurp(input) == original);
}

TEST(SafeOutputs, TwoOutputsNamingOneFileAreRefusedBeforeAnythingIsWritten) {
    const std::string target = Scratch("both.raw"), link = Scratch("both-link.raw");
    fs::remove(target);
    fs::remove(link);
    // First round: the same path twice, with no file there yet. That the file is still missing
    // afterwards shows that the refusal came before either output was created.
    Outcome run = Kelvara({"extract", Sample("camera.dav"), "--video", target, "--audio", target});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("named as two outputs"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(target));
    // Second round: the target exists and the second output reaches it through a symbolic link, so
    // the names differ. The old contents would be lost if either output were opened for writing
    // before the check.
    WriteFile(target, "kept");
    fs::create_symlink(target, link);
    run = Kelvara({"extract", Sample("camera.dav"), "--video", target, "--audio", link});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(Slurp(target), "kept");
}

TEST(SafeOutputs, AFailedExtractLeavesNoPartialFileAndTheOldOneAsItWas) {
    std::string stream = Slurp(Sample("camera.dav"));
    WriteFile(Scratch("old-output.h264"), "old contents");
    std::string garbage(100000, '\x5A');
    WriteFile(Scratch("garbage-input.bin"), garbage);
    // The input holds one byte value repeated, so there is no frame to extract. Status 1 is a run
    // that failed, as against 2 for a command line that is refused.
    const Outcome run =
        Kelvara({"extract", "--force", Scratch("garbage-input.bin"), "--video", Scratch("old-output.h264")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Slurp(Scratch("old-output.h264")), "old contents");
    // Looks through the whole scratch directory for names with the temporary mark, so a temporary
    // file left there by another test fails this one too.
    for (const auto& entry : fs::directory_iterator(KELVARA_TEST_SCRATCH))
        EXPECT_EQ(entry.path().filename().string().find(".kelvara-"), std::string::npos) << entry.path();
}

TEST(SafeOutputs, DashWritesToAPipeAndEveryMessageGoesToStandardError) {
    const std::string piped = Scratch("piped.h264"), messages = Scratch("piped.err");
    // Standard error is redirected before the pipe, so cat receives the video alone. A message
    // written to standard output by mistake would end up in the piped file and break the
    // comparison.
    const std::string command = Quote(KELVARA_TOOL) + " extract " + Quote(Sample("camera.dav")) + " --video - 2>" +
                                Quote(messages) + " | cat >" + Quote(piped);
    // A shell pipeline returns the status of its last command, here cat, so 0 does not prove that
    // kelvara succeeded. The byte comparison below does.
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(Slurp(piped) == Slurp(Sample("source/testsrc.h264")));
    EXPECT_NE(Slurp(messages).find("video: 200 frames, "), std::string::npos);
    EXPECT_NE(Slurp(messages).find(" to standard output"), std::string::npos);
}

// ----------------------------------------------------------------- inputs

TEST(EveryInput, AMissingFileAmongGoodOnesIsNamedAndTheOthersAreReported) {
    // The missing file stands between the two good ones, so a program that stops at the first
    // error would never report the third.
    const std::string a = Sample("camera.dav"), missing = Scratch("no-such-file.dav"), b = Sample("camera-jfav.dav");
    const Outcome text = Kelvara({"info", a, missing, b});
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(text.out.find(a + "\n  stream type         DHAV (8)"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(b + "\n  stream type         JFAV (10)"), std::string::npos) << text.out;
    // Compared whole rather than searched, so the good files must add nothing to standard error.
    EXPECT_EQ(text.err, "kelvara: " + missing + ": cannot open: No such file or directory\n");
    const Outcome js = Kelvara({"info", "--json", a, missing, b});
    EXPECT_EQ(js.status, 1);
    const json all = json::parse(js.out);  // one document for all inputs
    ASSERT_TRUE(all.is_array());
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]["stream_type"], 8);
    // The failed input keeps its place in the array as an object with its name and error, so
    // results still match the arguments by position.
    EXPECT_EQ(all[1], json({{"file", missing}, {"error", "cannot open: No such file or directory"}}));
    EXPECT_EQ(all[2]["stream_type"], 10);
}

TEST(EveryInput, ARecordingWithoutFramesSaysNoFramesFound) {
    kelvara_test::AviFile file;  // a header and an empty list of data chunks
    const std::string name = Fixture("no-frames.avi", kelvara_test::BuildAvi(file));
    const Outcome run = Kelvara({"info", name});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("integrity           no frames found"), std::string::npos) << run.out;
    // With no frames at all, "no dropped frames" would be true and yet read as a clean bill, so it
    // must not appear.
    EXPECT_EQ(run.out.find("no dropped frames"), std::string::npos) << run.out;
    EXPECT_EQ(json::parse(Kelvara({"info", "--json", name}).out)["integrity"], "no frames found");
}

TEST(EveryInput, AStreamThatEndsInsideAFrameReportsTheIncompleteTail) {
    Bytes stream = OnChannel(KeyFrame(1, At(45)), 0, 0);
    kelvara_test::Append(stream, OnChannel(PredictedFrame(2, At(45)), 0, 40));
    // The length before the last frame is added is the offset at which the incomplete frame
    // begins.
    const size_t cut = stream.size();
    const Bytes last = OnChannel(PredictedFrame(3, At(45), 500), 0, 80);
    // Only the first 100 bytes of the third frame go in, so its head is present and its end is
    // not.
    stream.insert(stream.end(), last.begin(), last.begin() + 100);
    const std::string name = Fixture("truncated.dav", stream);
    // Chunks of 1 and 37 bytes split heads and frames across reads, and the findings must not
    // depend on where the reads fall.
    for (const char* chunk : {"64K", "1", "37"}) {
        SCOPED_TRACE(chunk);
        const json s = json::parse(Kelvara({"info", "--json", name, "--chunk", chunk}).out);
        // The cut frame is not counted as a record; it shows only as the incomplete tail.
        EXPECT_EQ(s["records"], 2);
        EXPECT_EQ(s["incomplete_tail"], json({{"offset", cut}, {"bytes", 100}}));
        EXPECT_EQ(s["integrity"], "findings");
    }
    const Outcome text = Kelvara({"info", name});
    EXPECT_NE(text.out.find("incomplete tail     100 bytes at offset " + std::to_string(cut) +
                            ": the input ends inside a frame"),
              std::string::npos)
        << text.out;
}

// ------------------------------------------------------------------ times

struct CounterCase {
    const char* what;
    std::vector<std::pair<uint32_t, uint16_t>> frames;  // second and counter of each video frame
    // Second and milliseconds expected for each frame, in the order of frames; the loop below puts
    // the date, hour and minute in front.
    std::vector<const char*> times;
};

// The second comes from a frame's date, the milliseconds from the counter. In a second that began
// before the recording did, frames are timed back from the next change: with 46 starting at
// counter 900, a frame at 140 lies 760 ms earlier, at 45.240, and one at 100 lies 800 ms earlier,
// at 45.200. In the set-back case, second 21 starts at 5400, so 5000 lies 400 ms before it, at
// 20.600.
TEST(MillisecondTimes, FramesAreTimedByTheCountersAdvanceWithinEachSecond) {
    // The counter has 16 bits and differences wrap: from 65500 to 4 is 40 ms. From 600 to 100
    // would then be 65036 ms, too far to lie within a second, so that first second counts from 0.
    // A counter that stands still gives way to 40 ms a frame. An advance of 3000 ms inside one
    // second is held at .999, so a time never leaves the second its frame is dated in.
    const CounterCase cases[] = {
        {"the counter runs", {{45, 5000}, {45, 5040}, {45, 5080}}, {"45.000", "45.040", "45.080"}},
        {"a recording that starts inside its second: the first second is timed back from the counter where "
         "the second changes, and the next starts again at 0",
         {{45, 100}, {45, 140}, {46, 900}, {46, 933}},
         {"45.200", "45.240", "46.000", "46.033"}},
        {"a standing counter that starts inside its second: the first second is timed back by the frame rate",
         {{48, 7}, {48, 7}, {49, 7}},
         {"48.920", "48.960", "49.000"}},
        {"a lone frame dated elsewhere inside the first second: that second still moves, and the frame is timed "
         "from its neighbours",
         {{45, 100}, {45, 140}, {10, 180}, {45, 220}, {46, 900}},
         {"45.200", "45.240", "45.280", "45.320", "46.000"}},
        {"a clock set back into the middle of a second: that partial second is timed back from the next step too",
         {{45, 100}, {45, 140}, {46, 1000}, {46, 1040}, {20, 5000}, {20, 5040}, {21, 5400}},
         {"45.100", "45.140", "46.000", "46.040", "20.600", "20.640", "21.000"}},
        {"a counter that starts again within the next second tells nothing of the first",
         {{45, 500}, {45, 600}, {46, 100}},
         {"45.000", "45.100", "46.000"}},
        {"the counter wraps", {{47, 65500}, {47, 4}, {47, 44}}, {"47.000", "47.040", "47.080"}},
        {"a standing counter falls back to the frame rate",
         {{48, 7}, {48, 7}, {48, 7}},
         {"48.000", "48.040", "48.080"}},
        {"an advance of a second or more stays in the second", {{49, 0}, {49, 3000}}, {"49.000", "49.999"}},
    };
    for (const CounterCase& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes stream;
        for (size_t i = 0; i < c.frames.size(); ++i) {
            // The first frame is a key frame and the sequence numbers run on from 10 without a
            // gap, so timing is the only thing that differs between the cases.
            const AvFrame frame =
                i == 0 ? KeyFrame(10, At(c.frames[i].first)) : PredictedFrame(uint32_t(10 + i), At(c.frames[i].first));
            kelvara_test::Append(stream, OnChannel(frame, 0, c.frames[i].second));
        }
        const Outcome run = Kelvara({"frames", "--json", Fixture("counter.dav", stream)});
        ASSERT_EQ(run.status, 0) << run.err;
        const auto rows = run.JsonLines();
        // Stops here on a wrong count, because the loop below indexes the expected times by row.
        ASSERT_EQ(rows.size(), c.times.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i]["time"], std::string("2024-05-10T12:30:") + c.times[i]) << i;
            // Dropping the first three characters, "45.", leaves the milliseconds. stoi reads base
            // 10, so "040" is 40 and not octal.
            EXPECT_EQ(rows[i]["millis"], std::stoi(std::string(c.times[i]).substr(3))) << i;
        }
    }
}

TEST(MillisecondTimes, TheTimestampIsTheSameInEveryMachineZoneAndTzNamesTheRecordersZone) {
    const std::vector<std::string> args = {"frames", "--json", "--keyframes", Sample("camera.dav")};
    const char* saved = std::getenv("TZ");
    std::string outputs[2];
    // In May these zones lie 13 hours apart, UTC+9 and UTC-4, so any use of the machine's zone
    // would show as different output.
    const char* zones[] = {"Asia/Tokyo", "America/New_York"};
    for (int i = 0; i < 2; ++i) {
        setenv("TZ", zones[i], 1);
        outputs[i] = Kelvara(args).out;
    }
    if (saved)
        setenv("TZ", saved, 1);
    else
        unsetenv("TZ");
    EXPECT_EQ(outputs[0], outputs[1]);
    // The output is one JSON document a line, so only the text up to the first line break is
    // parsed; the whole of it would not parse as one document.
    EXPECT_EQ(json::parse(outputs[0].substr(0, outputs[0].find('\n')))["timestamp"], 1715344245);  // 12:30:45 UTC

    // Returns the timestamp of the first row with the given zone added to the same arguments.
    // at(0) throws when there are no rows, which fails the test instead of reading past the end.
    auto firstTimestamp = [&](const std::string& zone) {
        std::vector<std::string> withZone = args;
        withZone.insert(withZone.end(), {"--tz", zone});
        const Outcome run = Kelvara(withZone);
        EXPECT_EQ(run.status, 0) << run.err;
        return run.JsonLines().at(0)["timestamp"].get<int64_t>();
    };
    EXPECT_EQ(firstTimestamp("UTC"), 1715344245);
    // A zone ahead of UTC makes the same clock reading an earlier instant: 12:30:45 at +02:00 is
    // 10:30:45 UTC, 7200 seconds less. Behind UTC it is later: 5 h 30 min is 19800 seconds more.
    // The offset is accepted with or without the colon.
    EXPECT_EQ(firstTimestamp("+02:00"), 1715344245 - 7200);
    EXPECT_EQ(firstTimestamp("-0530"), 1715344245 + 19800);
    // A zone given by name needs the system's zone files, which a small machine may lack; the
    // offsets above do not.
    if (fs::exists("/usr/share/zoneinfo/Europe/Berlin")) {
        EXPECT_EQ(firstTimestamp("Europe/Berlin"), 1715344245 - 7200);  // summer time in May
    }
    const Outcome bad = Kelvara({"frames", Sample("camera.dav"), "--tz", "Mars/Olympus"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--tz"), std::string::npos);
}

// Six video chunks alternate with six audio chunks, with key pictures at 0 and 3. The video spans
// 400 ms and the audio 600 ms, so the two need separate clocks, and rows in stream order are not
// in time order.
kelvara_test::AviFile FifteenFramesASecond() {
    kelvara_test::AviFile file;
    file.microsPerFrame = 66667;  // the video stream's scale over a rate of 1000000
    for (uint32_t i = 0; i < 6; ++i) {
        file.chunks.push_back(
            {"00dc", i % 3 == 0 ? kelvara_test::H264KeyPayload(400, i) : kelvara_test::H264PPayload(300, i)});
        file.chunks.push_back({"01wb", kelvara_test::Filler(800, i)});  // 100 ms of 8 kHz 8-bit audio
    }
    return file;
}

TEST(AviTimes, FramesAreTimedFromTheStartByTheHeadersFrameAndSampleRates) {
    const std::string name = Fixture("fifteen.avi", kelvara_test::BuildAvi(FifteenFramesASecond()));
    const Outcome run = Kelvara({"frames", "--json", name});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> video, audio;
    for (const json& row : run.JsonLines()) {
        // Only kept rows are compared.
        if (row["dropped"].get<bool>()) continue;
        // An AVI time counts from the start of the file and names no calendar instant, so a
        // timestamp field would be an invention.
        EXPECT_FALSE(row.contains("timestamp"));
        (row["kind"] == "audio" ? audio : video).push_back(row["time"]);
    }
    // Frame n lies at n times 66667 microseconds, cut to whole milliseconds and not rounded: frame
    // 1 is 66.667 ms and reads .066, frame 4 is 266.668 ms and reads .266. Multiplying from the
    // start keeps the cut-off parts from adding up.
    EXPECT_EQ(video, (std::vector<std::string>{"00:00:00.000", "00:00:00.066", "00:00:00.133", "00:00:00.200",
                                               "00:00:00.266", "00:00:00.333"}));
    // Each audio chunk starts where the samples before it end: 800 bytes at 8000 bytes a second
    // are 100 ms.
    EXPECT_EQ(audio, (std::vector<std::string>{"00:00:00.000", "00:00:00.100", "00:00:00.200", "00:00:00.300",
                                               "00:00:00.400", "00:00:00.500"}));
    // The header's handler code names the codec; the format tag (7) the audio.
    const json s = json::parse(Kelvara({"info", "--json", name}).out);
    EXPECT_EQ(s["video_codecs"][0]["handler"], "H264");
    EXPECT_EQ(s["audio"][0]["name"], "G.711 µ-law");
    EXPECT_EQ(s["audio"][0]["bits_per_sample"], 8);
}

struct AviNamesCase {
    const char* file;
    const char* videoName;
    // The code exactly as reported, letter case included: "h264" and "H264" must both give the
    // name H.264 and yet be shown as they stand.
    const char* handler;
    // Null for a file with no audio, where the list of audio streams must be empty.
    const char* audioName;
};

// The shell returns nonzero when the program is missing, and both output streams are thrown away.
// Tests that need ffmpeg ask here and skip themselves without it.
bool HaveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

// An AVI chunk names no frame kind: each picture's is read from its own
// header, and ffprobe's picture types are the judge. FFmpeg writes B pictures
// with its defaults, and MPEG-4 Part 2 and MJPEG key pictures open with no
// parameter sets.
TEST(FrameKinds, AviPicturesAreCountedByTheirOwnCodingAsFfprobeCountsThem) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const char* encoders[] = {"-c:v libx264 -bf 2", "-c:v libx265 -x265-params bframes=2:log-level=error -tag:v hvc1",
                              "-c:v mpeg4 -bf 2", "-c:v mjpeg"};
    for (const char* encoder : encoders) {
        SCOPED_TRACE(encoder);
        const std::string file = Scratch("kinds.avi");
        // Three seconds at 25 frames a second with a key interval of 25 give 75 pictures and more
        // than one key picture, so a miscount of any kind shows.
        const Outcome made = Shell("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=176x144:rate=25 -t 3 -g 25 " +
                                   std::string(encoder) + " " + Quote(file));
        // Records the failure and goes on, so one encoder missing from the local ffmpeg does not
        // hide the results of the others.
        if (made.status != 0) {
            ADD_FAILURE() << "ffmpeg could not write the AVI: " << made.err;
            continue;
        }
        const Outcome types =
            Shell("ffprobe -v error -select_streams v -show_entries frame=pict_type -of csv=p=0 " + Quote(file));
        // Pictures counted by the first letter of each line that ffprobe prints; anything after
        // the letter, such as a trailing separator, is ignored.
        std::map<std::string, int> judged;
        std::istringstream lines(types.out);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) ++judged[line.substr(0, 1)];
        const Outcome run = Kelvara({"info", "--json", file});
        ASSERT_EQ(run.status, 0) << run.err;
        const json counted = json::parse(run.out)["records_by_kind"];
        // The loop below looks only at kinds that ffprobe saw. Comparing the number of kinds also
        // catches one that only kelvara reports.
        EXPECT_EQ(judged.size(), counted.size()) << types.out << counted.dump();
        // A kind missing from the program's answer counts as 0, so it fails as a wrong number and
        // not as an exception.
        for (const auto& [kind, count] : judged) EXPECT_EQ(counted.value(kind, 0), count) << kind;
    }
}

TEST(CodecNames, AviCodecsAreNamedFromTheHandlerCodeAndTheAudioFormatTag) {
    const AviNamesCase cases[] = {
        {"h264-176x144-25fps-lowercase.avi", "H.264", "h264", nullptr},
        {"h264-176x144-25fps-mulaw.avi", "H.264", "H264", "G.711 µ-law"},
        {"hevc-320x240-15fps-alaw-hev1.avi", "H.265", "hev1", "G.711 A-law"},
        {"hevc-320x240-15fps-alaw-HEVC-G711.avi", "H.265", "HEVC", "G.711 A-law"},
    };
    for (const AviNamesCase& c : cases) {
        SCOPED_TRACE(c.file);
        // The fixtures are reached from the samples directory by going one level up.
        const Outcome run =
            Kelvara({"info", "--json", std::string(KELVARA_SAMPLES) + "/../tests/fixtures/avi/" + c.file});
        ASSERT_EQ(run.status, 0) << run.err;
        const json s = json::parse(run.out);
        EXPECT_EQ(s["video_codecs"][0]["name"], c.videoName);
        EXPECT_EQ(s["video_codecs"][0]["handler"], c.handler);
        if (c.audioName) {
            EXPECT_EQ(s["audio"][0]["name"], c.audioName);
            EXPECT_EQ(s["audio"][0]["bits_per_sample"], 8);
        } else {
            EXPECT_TRUE(s["audio"].empty());
        }
    }
}

TEST(AviTimes, FromAndToAreOffsetsFromTheStart) {
    const std::string name = Fixture("fifteen.avi", kelvara_test::BuildAvi(FifteenFramesASecond()));
    // [0.2, 0.4): --to names a tenth of a second and keeps all of it.
    const Outcome run = Kelvara({"frames", "--json", name, "--from", "0.2", "--to", "00:00:00.3"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> times;
    // The rows are taken as printed: the range selects rows and does not sort them, so .300 of the
    // audio stands before .266 of the video.
    for (const json& row : run.JsonLines()) times.push_back(row["time"]);
    // In stream order: audio 2 (200 ms), video 3 (200), audio 3 (300), video 4 (266) and 5 (333).
    EXPECT_EQ(times, (std::vector<std::string>{"00:00:00.200", "00:00:00.200", "00:00:00.300", "00:00:00.266",
                                               "00:00:00.333"}));
    // A calendar time has no place on a clock that starts at zero. It is refused as a wrong
    // command line, with no rows, rather than answered with an empty list that looks like a
    // result.
    const Outcome calendar = Kelvara({"frames", name, "--from", "2024-05-10T12:30:45"});
    EXPECT_EQ(calendar.status, 2);
    EXPECT_EQ(calendar.out, "");
    EXPECT_NE(calendar.err.find("AVI times count from the start"), std::string::npos) << calendar.err;
}

// ------------------------------------------------------------------- cuts

TEST(Cuts, ExtractFromAPFrameStartsAtTheNextKeyFrameAndDecodesWithoutError) {
    const std::string out = Scratch("cut.h264");
    // The start lies between key frames, where pictures depend on earlier ones that the cut leaves
    // out. The video therefore begins at the next key frame, 47.000, and the message tells how
    // much later that is.
    const Outcome run =
        Kelvara({"extract", "--force", Sample("camera.dav"), "--from", "2024-05-10T12:30:46.500", "--video", out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("video starts at the key frame of 2024-05-10T12:30:47.000, 0.500 s after --from"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("video: 150 frames"), std::string::npos) << run.err;
    // The last 150 of the 200 frames that went in, from the key frame on.
    const std::string video = Slurp(out), source = Slurp(Sample("source/testsrc.h264"));
    // An empty video would equal the empty end of any source, so it is ruled out first. The upper
    // bound shows that something was cut and keeps the subtraction below from wrapping around.
    ASSERT_GT(video.size(), 0u);
    ASSERT_LT(video.size(), source.size());
    EXPECT_TRUE(source.substr(source.size() - video.size()) == video);
    // The byte checks above have already run, so without ffmpeg only the decoding goes untested.
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string errors = Scratch("cut.ffmpeg");
    // ffmpeg can report damaged pictures and still exit with 0, so its messages, limited to
    // errors, are kept in a file that must be empty too.
    const std::string decode = "ffmpeg -nostdin -v error -i " + Quote(out) + " -f null - 2>" + Quote(errors);
    EXPECT_EQ(std::system(decode.c_str()), 0);
    EXPECT_EQ(Slurp(errors), "");
}

// --------------------------------------------------------------- channels

TEST(Channels, TwoInterleavedCamerasAreJudgedEachOnItsOwn) {
    const std::string name = Fixture("two-cameras.dav", TwoCameras());
    const json s = json::parse(Kelvara({"info", "--json", name}).out);
    EXPECT_EQ(s["records"], 40);
    EXPECT_EQ(s["channels"], json::parse(R"([
        {"channel":0,"frames":20,"video_frames":20,"first_time":"2024-05-10T12:30:45.000",
         "last_time":"2024-05-10T12:30:46.900"},
        {"channel":1,"frames":20,"video_frames":20,"first_time":"2024-05-10T12:30:45.000",
         "last_time":"2024-05-10T12:30:46.450"}])"));
    // Each camera numbers its own frames. Judged as one stream, the change from one camera's
    // numbers to the other's would look like a break.
    EXPECT_TRUE(s["sequence_breaks"].empty()) << s["sequence_breaks"];
    EXPECT_TRUE(s["time_jumps"].empty());
    const Outcome text = Kelvara({"info", name});
    EXPECT_NE(text.out.find("channels            0 (20 frames), 1 (20 frames)"), std::string::npos) << text.out;
}

TEST(Channels, ChannelOptionKeepsOneCameraInEverySubcommand) {
    const std::string name = Fixture("two-cameras.dav", TwoCameras());
    const Outcome rows = Kelvara({"frames", "--json", name, "--channel", "1"});
    ASSERT_EQ(rows.status, 0) << rows.err;
    ASSERT_EQ(rows.JsonLines().size(), 20u);
    // Channel 1 numbers its frames from 500, so the run of 20 shows that no frame was lost and
    // none of the other camera's slipped in.
    uint32_t sequence = 500;
    for (const json& row : rows.JsonLines()) {
        EXPECT_EQ(row["channel"], 1);
        EXPECT_EQ(row["sequence"], sequence++);
    }
    EXPECT_EQ(json::parse(Kelvara({"info", "--json", name, "--channel", "0"}).out)["records"], 20);
    const Outcome cut = Kelvara({"extract", "--force", name, "--channel", "0", "--video", Scratch("camera0.h264")});
    EXPECT_NE(cut.err.find("video: 20 frames, 6000 bytes"), std::string::npos) << cut.err;
}

// ------------------------------------------------------- offsets, reasons

TEST(Offsets, EveryRowHasItsHeadsOffsetAlsoForFramesAssembledFromSeveralChunks) {
    // The expected offsets come from the raw bytes of the sample and not from the program, so the
    // two can disagree.
    const auto heads = DhavHeads(Slurp(Sample("camera.dav")));
    for (const char* chunk : {"64K", "1", "333"}) {
        SCOPED_TRACE(chunk);
        const Outcome run = Kelvara({"frames", "--json", Sample("camera.dav"), "--chunk", chunk});
        const auto rows = run.JsonLines();
        ASSERT_EQ(rows.size(), heads.size());
        // Stops at the first wrong row, because one slip would otherwise fail every row after it.
        for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i]["offset"], heads[i]) << i;
    }
    // Start-code frames lie back to back: each begins where the one before ends.
    const auto rows = Kelvara({"frames", "--json", Sample("startcode-v0.bin"), "--chunk", "100"}).JsonLines();
    // The expected offset is the row before's offset plus its length, so a lost or doubled byte
    // shows at once. The first row has none before it and is not checked.
    for (size_t i = 1; i < rows.size(); ++i)
        ASSERT_EQ(rows[i]["offset"], rows[i - 1]["offset"].get<uint64_t>() + rows[i - 1]["frame_len"].get<uint64_t>())
            << i;
}

// One stream with one faulty record, the reason it must be dropped for, and the reading under
// which that happens. In every case the faulty record follows the key frame, so its index is 1 and
// its offset the key frame's length.
struct DropCase {
    const char* reason;
    Bytes stream;
    uint64_t droppedIndex;
    const char* reading;  // the --reading that drops it
};

TEST(DropReasons, ADroppedRecordSaysWhy) {
    const Bytes key = OnChannel(KeyFrame(100, At(45)), 0, 0);
    const Bytes next = OnChannel(PredictedFrame(101, At(45)), 0, 40);
    const Bytes after = OnChannel(PredictedFrame(102, At(45)), 0, 80);
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts) kelvara_test::Append(out, p);
        return out;
    };
    Bytes damaged = next;
    // Adding one, with 255 wrapping to 0, always changes the byte. The frame keeps its length, so
    // the one after it stays where it was.
    damaged[23] = uint8_t(damaged[23] + 1);
    AvFrame huge = PredictedFrame(101, At(45), 200);
    // The streams below follow this frame with only 1000000 filler bytes, so its announced end
    // lies past the end of the input. It must still be dropped as too large and not wait for bytes
    // that never come.
    huge.frameLengthAdjust = 2000000;  // announced far longer than the library assembles
    // A frame whose own tail does not repeat its length proves nothing.
    Bytes brokenTail = next;
    // Flips the lowest bit of the last byte, so the length repeated in the tail no longer agrees
    // with the one in the head.
    brokenTail.back() ^= 1;
    const Bytes junk = {'j', 'u', 'n', 'k'};
    // Sequence 100 is followed by 105 and 106: a single gap, with every frame whole and its
    // neighbours right behind it.
    const Bytes gap =
        join({key, OnChannel(PredictedFrame(105, At(45)), 0, 40), OnChannel(PredictedFrame(106, At(45)), 0, 80)});
    // The reading of the library's handle drops a frame not followed by a
    // head, and one behind a sequence gap; the complete reading keeps those
    // whole ones and drops what nothing proves whole.
    const DropCase cases[] = {
        {"checksum", join({key, damaged, after}), 1, "complete"},
        {"bad-tail", join({key, next, junk, after}), 1, "immediate"},
        {"bad-tail", join({key, brokenTail, junk, after}), 1, "complete"},
        {"sequence-break", gap, 1, "immediate"},
        {"too-large", join({key, OnChannel(huge, 0, 40), Bytes(1000000, 0x11), after}), 1, "complete"},
        {"too-large", join({key, OnChannel(huge, 0, 40), Bytes(1000000, 0x11), after}), 1, "immediate"},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(std::string(c.reason) + " " + c.reading);
        const std::string name = Fixture("drop.dav", c.stream);
        const auto rows = Kelvara({"frames", "--json", "--reading", c.reading, name}).JsonLines();
        // Guards the index below, since a vector's operator[] does not check its range.
        ASSERT_GT(rows.size(), c.droppedIndex);
        const json& row = rows[c.droppedIndex];
        EXPECT_TRUE(row["dropped"].get<bool>());
        EXPECT_EQ(row["reason"], c.reason);
        EXPECT_EQ(row["offset"], key.size());
        const json s = json::parse(Kelvara({"info", "--json", "--reading", c.reading, name}).out);
        // Exactly one. In the gap case this also means that frame 106, behind the dropped 105, is
        // not dropped for a break of its own.
        EXPECT_EQ(s["dropped_by_reason"][c.reason], 1) << s["dropped_by_reason"];
    }
    // Kept by the complete reading: the whole frame before the junk, and the
    // one behind the gap, marked.
    const auto beforeJunk =
        Kelvara({"frames", "--json", Fixture("junk.dav", join({key, next, junk, after}))}).JsonLines();
    ASSERT_EQ(beforeJunk.size(), 3u);
    EXPECT_FALSE(beforeJunk[1]["dropped"].get<bool>());
    const auto behindGap = Kelvara({"frames", "--json", Fixture("gap.dav", gap)}).JsonLines();
    ASSERT_EQ(behindGap.size(), 3u);
    EXPECT_FALSE(behindGap[1]["dropped"].get<bool>());
    // The frame is whole, so it is kept, but the frames it builds on may lie in the gap, and the
    // mark passes that on.
    EXPECT_EQ(behindGap[1]["reference_missing"], true);
}

// ----------------------------------------------------------------- memory

// Runs kelvara and returns its peak resident set in KiB (-1 when it failed).
long PeakResidentKiB(const std::vector<std::string>& args) {
    const pid_t child = fork();
    if (child == 0) {
        // The child's listing is thrown away, so it does not mix with the test's own output.
        std::freopen("/dev/null", "w", stdout);
        // execv takes pointers to non-const characters but does not change them, so the casts do
        // no harm. The list has to end with a null pointer.
        std::vector<char*> argv = {const_cast<char*>(KELVARA_TOOL)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(KELVARA_TOOL, argv.data());
        // Reached only when execv failed. _exit skips the exit handlers and buffered output that
        // the child copied from the test process, and 127 makes the parent return -1.
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    // wait4 gives the usage of this one child, where getrusage would give the largest of all
    // children waited for so far. A child that was killed or exited with nonzero yields -1.
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

TEST(Memory, ALargeSparseInputIsReadInBoundedMemory) {
    // Frames, 768 MiB of nothing (a hole in the file), frames.
    const std::string name = Scratch("sparse.dav");
    const Bytes head = OnChannel(KeyFrame(1, At(45)), 0, 0), tail = OnChannel(KeyFrame(2, At(46)), 0, 0);
    WriteFile(name, Text(head));
    const uint64_t hole = 768ull << 20;
    // Growing the file leaves a hole that reads as zeros and takes next to no disk space.
    fs::resize_file(name, head.size() + hole);
    {
        // Append mode puts the last frame behind the hole, and the block closes the stream, so
        // everything is written before the program reads the file.
        std::ofstream out(name, std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(tail.data()), std::streamsize(tail.size()));
    }
    const Outcome rows = Kelvara({"frames", "--json", name});
    ASSERT_EQ(rows.status, 0) << rows.err;
    ASSERT_EQ(rows.JsonLines().size(), 2u);
    // The second frame must be found behind the whole hole, which proves that the zeros were
    // passed over and not taken for the end.
    EXPECT_EQ(rows.JsonLines()[1]["offset"], head.size() + hole);
    const long peak = PeakResidentKiB({"info", name});
    // Removed before the checks, so a failure or a skip does not leave the huge file behind.
    fs::remove(name);
    // A failed run gives -1, which would pass the upper limit below.
    ASSERT_GT(peak, 0);
#if KELVARA_UNDER_SANITIZER
    // A sanitizer's shadow of every window mapped adds to the resident set.
    GTEST_SKIP() << "peak resident set " << peak << " KiB, not judged under a sanitizer";
#endif
    // The limit is 64 MiB, a twelfth of the hole, so a program that holds the whole input in
    // memory cannot meet it.
    EXPECT_LT(peak, 64 * 1024) << "peak resident set " << peak << " KiB";
}

// ------------------------------------------------------------ conventions

struct ConventionCase {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* shown;  // part of what the program printed
    bool onError;       // ... on standard error rather than standard output
};

TEST(Conventions, TheCommandLineSaysWhatItDoesAndRefusesWhatItCannot) {
    const std::string dav = Sample("camera.dav");
    // Status 2 stands for a command line that is refused, with the reason on standard error. A
    // value at the edge of its range is accepted: a jump of 0 works, while -1 is answered with the
    // range allowed.
    const ConventionCase cases[] = {
        {"version", {"--version"}, 0, "kelvara 1.", false},
        {"help lists the exit statuses", {"--help"}, 0, "Exit status: 0 success; 1 ", false},
        {"frames --help says JSON Lines", {"frames", "--help"}, 0, "JSON Lines", false},
        {"unknown subcommand", {"bogus", dav}, 2, "'bogus' is not a subcommand", true},
        {"variant 2", {"info", dav, "--variant", "2"}, 2, "--variant", true},
        {"jump of 0", {"info", dav, "--jump", "0"}, 0, "time jump", false},
        {"negative jump", {"info", dav, "--jump", "-1"}, 2, "from 0 to 1000000000", true},
        {"Feb 30", {"frames", dav, "--from", "2024-02-30"}, 2, "--from", true},
        {"from after to",
         {"frames", dav, "--from", "2024-05-10T12:30:50", "--to", "2024-05-10T12:30:46"},
         2,
         "is after --to",
         true},
        {"a long fraction", {"frames", dav, "--from", "2024-05-10T12:30:52.95999999"}, 0, "12:30:52.960", false},
        {"channel out of range", {"frames", dav, "--channel", "300"}, 2, "--channel", true},
    };
    for (const ConventionCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome run = Kelvara(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        // Only the stream that the case names is searched, so the right words on the wrong stream
        // fail.
        const std::string& shown = c.onError ? run.err : run.out;
        EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
        // "e+" is how a large floating-point number prints in exponent form, so a limit put into a
        // message without formatting is caught in every case.
        EXPECT_EQ(run.err.find("e+"), std::string::npos) << "no unreadable numbers: " << run.err;
        EXPECT_EQ(run.err.find("179769"), std::string::npos) << run.err;
    }
}

TEST(Conventions, AVariantOneStreamReadAsVariantZeroGetsAHint) {
    const Outcome plain = Kelvara({"info", Sample("startcode-v1.bin")});
    EXPECT_NE(plain.err.find("read it with --variant 1"), std::string::npos) << plain.err;
    const Outcome right = Kelvara({"info", Sample("startcode-v1.bin"), "--variant", "1"});
    // Standard error must be empty once the variant is right, and also for a variant 0 stream read
    // by default. The hint then appears only where it helps.
    EXPECT_EQ(right.err, "");
    EXPECT_EQ(Kelvara({"info", Sample("startcode-v0.bin")}).err, "");
}

}  // namespace
}  // namespace kelvara_tool_test
