// Every subcommand on inputs made to push its memory: its peak resident
// memory, measured by the kernel for the child that ran it, stays below the
// bound of the subcommand whatever the input, and no input ends it with a
// signal.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ChildRun.h"
#include "StreamedFile.h"
#include "ToolFixtures.h"

namespace kelvara_tool_test {
namespace {

using kelvara_test::Append;
using kelvara_test::AvFrameBytes;
using kelvara_test::PackDate;

uint32_t DateOfFrame(uint32_t i) { return PackDate(2024, 5, 10, 12, (i / 25 / 60) % 60, (i / 25) % 60); }

// A head that announces nearly 2 GiB of frame, then 32 MiB that never end it.
std::string HugeFrameLength(StreamedFile& file) {
    AvFrame f = KeyFrame(0, DateOfFrame(0), 100);
    f.frameLengthAdjust = 0x7FFF0000;
    Bytes head = AvFrameBytes(f);
    head.resize(head.size() - 8);  // no tail
    file.Put(head);
    for (uint32_t i = 0; i < 32; ++i) file.Put(kelvara_test::Filler(1 << 20, i));
    return file.Close();
}

// A million frames of 32 bytes: heads and tails with nothing between.
std::string MillionTinyFrames(StreamedFile& file) {
    for (uint32_t i = 0; i < 1000000; ++i)
        file.Put(AvFrameBytes(i % 250 == 0 ? KeyFrame(i, DateOfFrame(i / 40), 0) : PredictedFrame(i, DateOfFrame(i / 40), 0)));
    return file.Close();
}

uint32_t Le32At(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// The frame at `head` of a DHAV stream with its sequence number and date
// set, and its checksum made right again.
Bytes Renumbered(const std::string& frame, uint32_t sequence, uint32_t date) {
    Bytes b(frame.begin(), frame.end());
    for (int i = 0; i < 4; ++i) {
        b[8 + i] = uint8_t(sequence >> (8 * i));
        b[16 + i] = uint8_t(date >> (8 * i));
    }
    uint8_t sum = 0;
    for (size_t i = 0; i < 23; ++i) sum = uint8_t(sum + b[i]);
    b[23] = sum;
    return b;
}

// A million video frames that convert writes: the DHAV sample's first key
// frame, then one of its P frames cut to its first slice bytes, again and
// again, 25 frames a second.
std::string MillionVideoFrames(StreamedFile& file) {
    const std::string sample = Slurp(Sample("camera.dav"));
    std::string key, predicted;
    for (size_t head : DhavHeads(sample)) {
        const std::string frame = sample.substr(head, Le32At(sample, head + 12));
        if (key.empty() && uint8_t(frame[4]) == 0xFD) key = frame;
        if (predicted.empty() && uint8_t(frame[4]) == 0xFC) predicted = frame;
    }
    if (key.empty() || predicted.empty()) return "";
    // The head, its extension and the first 24 bytes of the picture, then
    // a tail that states the new length.
    Bytes cut(predicted.begin(), predicted.begin() + 24 + uint8_t(predicted[22]) + 24);
    const uint32_t length = uint32_t(cut.size() + 8);
    for (int i = 0; i < 4; ++i) cut[12 + i] = uint8_t(length >> (8 * i));
    kelvara_test::AppendText(cut, "dhav");
    kelvara_test::PutLe32(cut, length);
    const std::string cutFrame(cut.begin(), cut.end());
    for (uint32_t i = 0; i < 1000000; ++i) {
        const uint32_t second = i / 25;
        const uint32_t date = PackDate(2024, 5, 1 + second / 86400, second / 3600 % 24, second / 60 % 60, second % 60);
        file.Put(Renumbered(i == 0 ? key : cutFrame, i, date));
    }
    return file.Close();
}

// Every one of the 256 channels a DHAV head can name, each with its own
// numbering and counter, round after round.
std::string EveryChannel(StreamedFile& file) {
    for (uint32_t round = 0; round < 60; ++round)
        for (uint32_t channel = 0; channel < 256; ++channel)
            file.Put(OnChannel(KeyFrame(round + channel * 1000, DateOfFrame(round * 10), 64), uint8_t(channel),
                               uint16_t(round * 400 + channel)));
    return file.Close();
}

// The recorder's clock jumps by hours, back and forth, at every frame, and
// the numbering jumps with it.
std::string ClockJumpsEveryFrame(StreamedFile& file) {
    for (uint32_t i = 0; i < 300000; ++i) {
        const uint32_t date = PackDate(2000 + i % 30, 1 + i % 12, 1 + i % 28, (i * 7) % 24, (i * 13) % 60, i % 60);
        file.Put(AvFrameBytes(i % 2 == 0 ? KeyFrame(i * 977, date, 16) : PredictedFrame(i * 31, date, 16)));
    }
    return file.Close();
}

// Data frames that each carry the longest text a head's extension holds.
std::string LongTexts(StreamedFile& file) {
    for (uint32_t i = 0; i < 200000; ++i) {
        AvFrame f;
        f.type = 0xF1;
        f.subtype = 2;
        f.sequence = i;
        f.date = DateOfFrame(i);
        const std::string text = std::to_string(1000000000u + i) + std::string(230, 'x');
        f.extension = kelvara_test::TextBlock(text, uint32_t(text.size()));
        file.Put(AvFrameBytes(f));
    }
    return file.Close();
}

void PutRiffHead(StreamedFile& file, const std::string& id, uint32_t size) {
    Bytes head;
    kelvara_test::PutFourCc(head, id);
    kelvara_test::PutLe32(head, size);
    file.Put(head);
}

// An AVI file of two million tiny chunks and the index of every one of them.
std::string HugeAviIndex(StreamedFile& file) {
    constexpr uint32_t kChunks = 2000000, kPayload = 8;
    kelvara_test::AviFile avi;
    avi.withAudio = false;
    const Bytes header = kelvara_test::AviHeaderList(avi);
    const uint32_t movi = 4 + kChunks * (8 + kPayload), index = kChunks * 16;
    PutRiffHead(file, "RIFF", uint32_t(4 + header.size() + 8 + movi + 8 + index));
    file.Put(std::string("AVI "));
    file.Put(header);
    PutRiffHead(file, "LIST", movi);
    file.Put(std::string("movi"));
    for (uint32_t i = 0; i < kChunks; ++i) {
        PutRiffHead(file, "00dc", kPayload);
        file.Put(i % 25 == 0 ? kelvara_test::H264KeyPayload(kPayload, i) : kelvara_test::H264PPayload(kPayload, i));
    }
    PutRiffHead(file, "idx1", index);
    for (uint32_t i = 0; i < kChunks; ++i) {
        Bytes entry;
        kelvara_test::PutFourCc(entry, "00dc");
        kelvara_test::PutLe32(entry, i % 25 == 0 ? 0x10 : 0);
        kelvara_test::PutLe32(entry, 4 + i * (8 + kPayload));
        kelvara_test::PutLe32(entry, kPayload);
        file.Put(entry);
    }
    return file.Close();
}

// An AVI header list, then a junk chunk that declares 1 GiB of zeros.
std::string HugeJunkChunk(StreamedFile& file) {
    const Bytes header = kelvara_test::AviHeaderList(kelvara_test::AviFile{});
    PutRiffHead(file, "RIFF", uint32_t(4 + header.size() + 8 + (1u << 30)));
    file.Put(std::string("AVI "));
    file.Put(header);
    PutRiffHead(file, "JUNK", 1u << 30);
    return file.Close(1u << 30);
}

std::string Zeros(StreamedFile& file) { return file.Close(1u << 30); }

// Lines of text, as a log file given by mistake.
std::string LongText(StreamedFile& file) {
    const std::string line = "2024-05-10 12:30:45 camera 1 motion detected in zone 3, recording started\n";
    while (file.Size() < (48u << 20)) file.Put(line);
    return file.Close();
}

struct HostileInput {
    const char* name;
    const char* file;
    std::string (*write)(StreamedFile& file);  // writes the input, returns its path
};

const HostileInput kInputs[] = {
    {"huge_frame_length", "huge-length.dav", HugeFrameLength},
    {"million_tiny_frames", "tiny-frames.dav", MillionTinyFrames},
    {"million_video_frames", "video-frames.dav", MillionVideoFrames},
    {"every_channel", "channels.dav", EveryChannel},
    {"clock_jumps_every_frame", "clock-jumps.dav", ClockJumpsEveryFrame},
    {"long_data_texts", "texts.dav", LongTexts},
    {"huge_avi_index", "index.avi", HugeAviIndex},
    {"huge_avi_junk", "junk.avi", HugeJunkChunk},
    {"zeros", "zeros.bin", Zeros},
    {"long_text", "log.txt", LongText},
};

constexpr long kMiB = 1024;  // in the KiB that the kernel counts

struct Subcommand {
    const char* name;
    std::function<std::vector<std::string>(const std::string& input, const std::string& out)> args;
    long boundKiB;
};

const Subcommand kSubcommands[] = {
    {"info", [](const std::string& in, const std::string&) { return std::vector<std::string>{"info", in}; },
     64 * kMiB},
    {"info_json",
     [](const std::string& in, const std::string&) { return std::vector<std::string>{"info", "--json", in}; },
     64 * kMiB},
    // The input twice, as one recording: the second copy's frames are all
    // frames the first handed on.
    {"info_join",
     [](const std::string& in, const std::string&) { return std::vector<std::string>{"info", "--join", in, in}; },
     64 * kMiB},
    {"frames", [](const std::string& in, const std::string&) { return std::vector<std::string>{"frames", in}; },
     64 * kMiB},
    {"frames_json",
     [](const std::string& in, const std::string&) { return std::vector<std::string>{"frames", "--json", in}; },
     64 * kMiB},
    {"extract",
     [](const std::string& in, const std::string& out) {
         return std::vector<std::string>{"extract", in, "--all-channels", "--force", "--video", out + ".h264",
                                         "--audio", out + ".audio"};
     },
     64 * kMiB},
    {"convert",
     [](const std::string& in, const std::string& out) {
         return std::vector<std::string>{"convert", in, out + ".mkv", "--all-channels", "--force"};
     },
     128 * kMiB},
    {"convert_tracks",
     [](const std::string& in, const std::string& out) {
         return std::vector<std::string>{"convert", in, out + ".mkv", "--tracks", "--force"};
     },
     128 * kMiB},
    {"convert_mp4",
     [](const std::string& in, const std::string& out) {
         return std::vector<std::string>{"convert", in, out + ".mp4", "--all-channels", "--force"};
     },
     128 * kMiB},
    {"report",
     [](const std::string& in, const std::string& out) {
         return std::vector<std::string>{"report", in, "-o", out + ".html", "--force"};
     },
     64 * kMiB},
    {"carve",
     [](const std::string& in, const std::string& out) {
         return std::vector<std::string>{"carve", in, "-o", out + "-carved", "--force"};
     },
     256 * kMiB},
};

class ResourceBounds : public testing::TestWithParam<std::tuple<size_t, size_t>> {
protected:
    static void SetUpTestSuite() {
        if (!kPeaksMeasurable) return;
        for (const HostileInput& input : kInputs) {
            StreamedFile file(Scratch(input.file));
            paths_.push_back(input.write(file));
        }
    }
    static void TearDownTestSuite() {
        for (const std::string& path : paths_) std::remove(path.c_str());
        paths_.clear();
    }
    static std::vector<std::string> paths_;
};
std::vector<std::string> ResourceBounds::paths_;

TEST_P(ResourceBounds, PeakMemoryStaysBelowTheSubcommandsBound) {
    if (!kPeaksMeasurable) GTEST_SKIP() << "peaks are not the tool's own under a sanitizer";
    const auto [inputIndex, subcommandIndex] = GetParam();
    const std::string& path = paths_[inputIndex];
    ASSERT_FALSE(path.empty());
    const Subcommand& subcommand = kSubcommands[subcommandIndex];
    // Each case writes its outputs into a folder of its own.
    const std::string folder = Scratch(std::string("out-") + kInputs[inputIndex].name + "-" + subcommand.name);
    std::filesystem::create_directories(folder);
    std::vector<std::string> args = subcommand.args(path, folder + "/out");
    args.push_back("--no-progress");
    const ChildRun run = RunKelvara(args);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    RecordProperty("peak_kib", std::to_string(run.peakKiB));
    EXPECT_EQ(run.signal, 0) << run.err;
    EXPECT_GE(run.status, 0);
    EXPECT_LT(run.peakKiB, subcommand.boundKiB) << "peak " << run.peakKiB / kMiB << " MiB; " << run.err.substr(0, 300);
}

// A finding at every frame: the summary lists the first findings of each
// kind and counts the others, in its document and in its text.
TEST(FindingsOfEveryFrame, SummaryListsTheFirstAndCountsTheRest) {
    StreamedFile file(Scratch("jumps-listed.dav"));
    const std::string path = ClockJumpsEveryFrame(file);
    const Outcome json = Kelvara({"info", "--json", path});
    const Outcome text = Kelvara({"info", path});
    std::remove(path.c_str());
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json summary = nlohmann::json::parse(json.out);
    for (const char* list : {"sequence_breaks", "time_jumps"}) {
        EXPECT_EQ(summary[list].size(), 10000u) << list;
        EXPECT_GT(summary["unlisted_findings"][list].get<uint64_t>(), 100000u) << list;
        // The first of them are listed, in stream order.
        EXPECT_LT(summary[list][0]["index"].get<uint64_t>(), summary[list][9999]["index"].get<uint64_t>());
    }
    // Each frame's number breaks the sequence of the one before.
    EXPECT_EQ(summary["unlisted_findings"]["sequence_breaks"].get<uint64_t>(), 300000u - 1 - 10000);
    const std::string unlisted = summary["unlisted_findings"]["time_jumps"].dump();
    EXPECT_NE(text.out.find("not listed          " + unlisted + " more time jumps"), std::string::npos) << text.out;
}

// Four hundred thousand DHAV heads 128 bytes apart, each announcing a frame
// longer than that: every one is the first part of a frame cut by a block's
// end, whose rest is nowhere, and so a finding of the carve.
std::string CutHeads(StreamedFile& file) {
    for (uint32_t i = 0; i < 400000; ++i) {
        AvFrame f = PredictedFrame(i * 10, DateOfFrame(i), 64);
        f.frameLengthAdjust = 1000;
        Bytes frame = AvFrameBytes(f);
        frame.resize(128, 0);
        file.Put(frame);
    }
    return file.Close();
}

// A carve's findings, and the pieces of recordings it joins, are not held as
// the manifest's text.
TEST(CarveBounds, HundredsOfThousandsOfFindingsStayBelowTheCarvesBound) {
#if !defined(KELVARA_TOOL_HAS_CARVE)
    GTEST_SKIP() << "this build of the tool has no carve (no digest library)";
#endif
    if (!kPeaksMeasurable) GTEST_SKIP() << "peaks are not the tool's own under a sanitizer";
    StreamedFile file(Scratch("cut-heads.img"));
    const std::string path = CutHeads(file);
    const std::string folder = Scratch("out-cut-heads-carved");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    const ChildRun run = RunKelvara({"carve", path, "-o", folder, "--no-progress"});
    // The last finding stands a few lines before the manifest's end. The
    // manifest is not read whole: what this process holds when it starts
    // the next child counts in that child's peak.
    std::string manifest(4096, '\0');
    {
        std::ifstream in(folder + "/manifest.json", std::ios::binary | std::ios::ate);
        const std::streamoff size = in.tellg();
        in.seekg(std::max<std::streamoff>(0, size - std::streamoff(manifest.size())));
        in.read(manifest.data(), std::streamsize(manifest.size()));
        manifest.resize(size_t(in.gcount()));
    }
    std::filesystem::remove_all(folder, ignored);
    std::remove(path.c_str());
    EXPECT_EQ(run.signal, 0) << run.err;
    EXPECT_NE(manifest.find("\"offset\": " + std::to_string(399999 * 128)), std::string::npos)
        << "the last head is a finding";
    RecordProperty("peak_kib", std::to_string(run.peakKiB));
    EXPECT_LT(run.peakKiB, 128 * kMiB) << "peak " << run.peakKiB / kMiB << " MiB; " << run.err.substr(0, 300);
}

std::string CaseName(const testing::TestParamInfo<std::tuple<size_t, size_t>>& info) {
    return std::string(kInputs[std::get<0>(info.param)].name) + "_" + kSubcommands[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(AnyInputAnySubcommand, ResourceBounds,
                         testing::Combine(testing::Range<size_t>(0, std::size(kInputs)),
                                          testing::Range<size_t>(0, std::size(kSubcommands))),
                         CaseName);

}  // namespace
}  // namespace kelvara_tool_test
