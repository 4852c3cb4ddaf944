// `info --join`: several inputs summed up as one recording, in recording-time
// order whatever order they are named in, with the files marked in it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SampleParts.h"
#include "Digests.h"

namespace kelvara_tool_test {
namespace {

using nlohmann::json;

// The whole sample's summary, less what names or counts the input itself.
json Comparable(json summary) {
    for (const char* key : {"file", "bytes_read", "files", "sha256"}) summary.erase(key);
    return summary;
}

struct JoinCase {
    const char* what;
    // The parts, each as the sample's key frames [from, to) with times moved
    // by seconds; named in the order given, read in the order expected.
    struct Part {
        const char* name;
        size_t from, to;
        int seconds;
    };
    std::vector<Part> parts;
    std::vector<const char*> order;
    std::vector<uint64_t> duplicates;  // by file, in the order read
};

TEST(JoinInfo, PartsAreSummedUpAsTheRecordingTheyWereCutFrom) {
    const json whole = json::parse(Kelvara({"info", "--json", Sample("camera.dav")}).out);
    const JoinCase cases[] = {
        {"hourly parts named out of order",
         {{"part-3.dav", 4, 6, 0}, {"part-1.dav", 0, 2, 0}, {"part-4.dav", 6, 99, 0}, {"part-2.dav", 2, 4, 0}},
         {"part-1.dav", "part-2.dav", "part-3.dav", "part-4.dav"},
         {0, 0, 0, 0}},
        // Key frames 3 and 4 (and the frames between) are in both.
        {"an overlap of two files",
         {{"overlap-late.dav", 3, 99, 0}, {"overlap-early.dav", 0, 5, 0}},
         {"overlap-early.dav", "overlap-late.dav"},
         {0, 100}},
        // The part that carries on the numbering is read right after the
        // first copy, so the second copy comes after it.
        {"one part given twice",
         {{"first.dav", 0, 2, 0}, {"first-copy.dav", 0, 2, 0}, {"second.dav", 2, 99, 0}},
         {"first-copy.dav", "second.dav", "first.dav"},
         {0, 0, 101}},  // every record of the copy, its data frame too
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"info", "--json", "--join"};
        for (const auto& part : c.parts) args.push_back(Scratched(part.name, SamplePart(part.from, part.to)));
        const Outcome run = Kelvara(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const json joined = json::parse(run.out);
        EXPECT_EQ(Comparable(joined), Comparable(whole));
        const json& files = joined["files"];
        ASSERT_EQ(files.size(), c.order.size());
        uint64_t next = 0;
        for (size_t i = 0; i < c.order.size(); ++i) {
            EXPECT_EQ(files[i]["file"], Scratch(c.order[i]));
            EXPECT_EQ(files[i]["first_index"], next);
            EXPECT_EQ(files[i]["duplicates"], c.duplicates[i]);
            next += files[i]["records"].get<uint64_t>();
        }
        EXPECT_EQ(next, 401u);
    }
}

// A recorder whose clock was set back an hour between two exports: the
// second carries on the first's numbering and so follows it, and the step
// back is a time jump of the one recording.
TEST(JoinInfo, NumberingThatCarriesOnOverridesTheClock) {
    const std::string first = Scratched("clock-first.dav", SamplePart(0, 4));
    const std::string second = Scratched("clock-second.dav", SamplePart(4, 99, -3600));
    const Outcome run = Kelvara({"info", "--json", "--join", second, first});
    ASSERT_EQ(run.status, 0) << run.err;
    const json joined = json::parse(run.out);
    EXPECT_EQ(joined["files"][0]["file"], first);
    EXPECT_EQ(joined["files"][1]["file"], second);
    EXPECT_TRUE(joined["sequence_breaks"].empty());
    ASSERT_EQ(joined["time_jumps"].size(), 1u);
    EXPECT_EQ(joined["time_jumps"][0]["to"], "2024-05-10T11:30:49.000");
}

TEST(JoinInfo, AnInputThatCannotBeReadIsNamedAndLeftOut) {
    const std::string junk = Scratched("join-junk.dav", std::string(5000, 'x'));
    const std::string late = Scratched("join-late.dav", SamplePart(4, 99));
    const std::string early = Scratched("join-early.dav", SamplePart(0, 4));
    std::vector<std::string> args = {"info", "--join", late, junk, Scratch("join-missing.dav"), early};
    if (DigestsBuilt()) args.push_back("--hash");
    const Outcome run = Kelvara(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("kelvara: " + junk + ": no stream recognised; left out of the join\n"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("join-missing.dav: cannot open: No such file or directory; left out of the join"),
              std::string::npos);
    EXPECT_NE(run.out.find("  records             401 ("), std::string::npos) << run.out;
    const std::string digest = DigestsBuilt() ? ", sha256 " + Sha256Sum(early) : "";
    EXPECT_NE(run.out.find("  file                " + early +
                           ": #0 to #200, 2024-05-10T12:30:45.000 to 2024-05-10T12:30:48.960" + digest + "\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("  file                " + junk + ": left out (no stream recognised)\n"), std::string::npos);
}

}  // namespace
}  // namespace kelvara_tool_test
