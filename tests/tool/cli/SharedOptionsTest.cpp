// The options that several subcommands share are checked in one place: every
// subcommand that takes one refuses a bad value of it with the same line and
// exit status, before it reads an input or creates an output.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ToolRunner.h"

namespace kelvara_tool_test {
namespace {

// A subcommand's command line up to its shared options, and the output it
// would write.
struct SubcommandLine {
    std::vector<std::string> args;
    std::string output;  // empty: it writes to standard output
};

SubcommandLine Line(const std::string& name, const std::string& input = Sample("camera.dav")) {
    if (name == "frames") return {{"frames", input}, ""};
    if (name == "info") return {{"info", input}, ""};
    if (name == "extract") return {{"extract", input, "--video", Scratch("shared.h264")}, Scratch("shared.h264")};
    if (name == "report") return {{"report", input, "-o", Scratch("shared.html")}, Scratch("shared.html")};
    return {{"convert", input, Scratch("shared.mkv")}, Scratch("shared.mkv")};
}

struct SharedOptionCase {
    std::vector<std::string> option;
    std::vector<std::string> subcommands;  // those that take the option
    std::string err;                       // all that standard error shows
};

const std::string kAll[] = {"frames", "info", "extract", "report", "convert"};
const char kSeeHelp[] = "Run with --help for more information.\n";

TEST(SharedOptions, EverySubcommandRefusesABadValueWithTheSameLine) {
    const std::vector<std::string> all(std::begin(kAll), std::end(kAll));
    const SharedOptionCase cases[] = {
        {{"--chunk", "0"}, all, "kelvara: --chunk: '0' is not a size from 1 byte to 256M\n"},
        {{"--chunk", "257M"}, all, "kelvara: --chunk: '257M' is not a size from 1 byte to 256M\n"},
        {{"--variant", "2"}, all, std::string("--variant: 2 not in {0,1}\n") + kSeeHelp},
        {{"--channel", "256"}, all, std::string("--channel: Value 256 not in range 0 to 255\n") + kSeeHelp},
        {{"--reading", "eager"}, all, std::string("--reading: eager not in {complete,immediate}\n") + kSeeHelp},
        {{"--jump", "-1"},
         {"info", "report"},
         std::string("--jump: '-1' is not a number of seconds from 0 to 1000000000\n") + kSeeHelp},
        {{"--from", "2024-05-10T12:30:50", "--to", "2024-05-10T12:30:49"},
         {"frames", "extract", "convert"},
         "kelvara: --from '2024-05-10T12:30:50' is after --to '2024-05-10T12:30:49'\n"},
        {{"--from", "90", "--to", "2024-05-10"},
         {"frames", "extract", "convert"},
         "kelvara: --from and --to: one is a date and time, the other an offset\n"},
        {{"--from", "2024-02-30"},
         {"frames", "extract", "convert"},
         "kelvara: --from: '2024-02-30': no such date in the calendar\n"},
        {{"--to", "2024-05-10T24:00"},
         {"frames", "extract", "convert"},
         "kelvara: --to: '2024-05-10T24:00': no such time of day\n"},
    };
    for (const SharedOptionCase& c : cases) {
        for (const std::string& name : c.subcommands) {
            SubcommandLine line = Line(name);
            SCOPED_TRACE(name + " " + c.option[0] + " " + c.option[1]);
            line.args.insert(line.args.end(), c.option.begin(), c.option.end());
            const Outcome run = Kelvara(line.args);
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, c.err);
            if (!line.output.empty()) {
                EXPECT_FALSE(std::filesystem::exists(line.output));
            }
        }
    }
}

// A recording counts either offsets from its start (AVI) or the recorder's
// calendar clock (every other format); a time window of the other kind is
// refused as soon as the format is known, with a line that says what the
// input takes, before any row or output file is written.
TEST(SharedOptions, ATimeWindowOfTheOtherKindThanTheRecordingsIsRefused) {
    const std::string offsets = "give --from and --to as an offset (90, 1:30, 00:01:30.5)\n";
    const std::string calendar = "give --from and --to as a date and time (2024-05-10T12:30:45)\n";
    const struct {
        std::string input;
        std::vector<std::string> option;
        std::string err;
    } cases[] = {
        {"camera.avi", {"--from", "2024-05-10T12:30"}, "AVI times count from the start: " + offsets},
        {"camera.avi", {"--to", "2024-05-10"}, "AVI times count from the start: " + offsets},
        {"camera.dav", {"--from", "90"}, "DHAV times are the recorder's calendar clock: " + calendar},
        {"camera-jfav.dav",
         {"--from", "1:30", "--to", "00:01:30.5"},
         "JFAV times are the recorder's calendar clock: " + calendar},
        {"startcode-v0.bin", {"--to", "2"}, "start-code times are the recorder's calendar clock: " + calendar},
    };
    // A build without FFmpeg's libraries has no converter to ask.
    std::vector<std::string> takers = {"frames", "extract"};
    if (Kelvara({"convert", Sample("camera.dav"), "-", "--format", "mkv"}).err.find("without FFmpeg") ==
        std::string::npos)
        takers.push_back("convert");
    for (const auto& c : cases) {
        for (const std::string& name : takers) {
            SubcommandLine line = Line(name, Sample(c.input));
            SCOPED_TRACE(name + " " + c.input + " " + c.option[0] + " " + c.option[1]);
            line.args.insert(line.args.end(), c.option.begin(), c.option.end());
            const Outcome run = Kelvara(line.args);
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "kelvara: " + Sample(c.input) + ": " + c.err);
            if (!line.output.empty()) {
                EXPECT_FALSE(std::filesystem::exists(line.output));
                // Nor is a temporary file left beside it.
                for (const auto& entry : std::filesystem::directory_iterator(Scratch("")))
                    EXPECT_EQ(entry.path().filename().string().find(".shared."), std::string::npos) << entry.path();
            }
        }
    }
    // The same windows in the recording's own kind of time are taken.
    EXPECT_EQ(Kelvara({"frames", Sample("camera.avi"), "--from", "1:30"}).status, 0);
    EXPECT_EQ(Kelvara({"frames", Sample("camera.dav"), "--to", "2024-05-10"}).status, 0);
}

// A subcommand that does not take an option does not know it.
TEST(SharedOptions, AnOptionIsTakenOnlyWhereItMeansSomething) {
    const struct {
        std::string subcommand;
        std::vector<std::string> option;
    } cases[] = {
        {"info", {"--from", "2024-05-10"}}, {"report", {"--tz", "UTC"}},  {"frames", {"--jump", "1"}},
        {"frames", {"--force"}},            {"convert", {"--jump", "1"}},
    };
    for (const auto& c : cases) {
        SubcommandLine line = Line(c.subcommand);
        SCOPED_TRACE(c.subcommand + " " + c.option[0]);
        line.args.insert(line.args.end(), c.option.begin(), c.option.end());
        const Outcome run = Kelvara(line.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("The following argument"), std::string::npos) << run.err;
    }
}

// The jump threshold means the same in info and report: 0 is allowed, and
// every recording-time step is then a finding in both.
TEST(SharedOptions, AJumpOfZeroIsAllowedByInfoAndReportAlike) {
    const Outcome info = Kelvara({"info", "--json", Sample("camera.dav"), "--jump", "0"});
    ASSERT_EQ(info.status, 0) << info.err;
    const size_t jumps = nlohmann::json::parse(info.out)["time_jumps"].size();
    EXPECT_GT(jumps, 0u);
    const Outcome report = Kelvara({"report", Sample("camera.dav"), "--jump", "0", "-o", "-"});
    ASSERT_EQ(report.status, 0) << report.err;
    // The overview's time jumps, then its bad times and incomplete tail.
    EXPECT_NE(report.out.find("<td class=\"num\">" + std::to_string(jumps) +
                              "</td><td class=\"num\">0</td><td class=\"num\">-</td></tr></table>"),
              std::string::npos);
}

}  // namespace
}  // namespace kelvara_tool_test
