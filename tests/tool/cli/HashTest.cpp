// Digests for the chain of custody: an input's SHA-256 as sha256sum gives
// it, and each frame's payload digest as ffprobe's -show_data_hash writes it
// for the same packets.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "SampleParts.h"
#include "Digests.h"

namespace kelvara_tool_test {
namespace {

using nlohmann::json;

TEST(InputHash, InfoGivesEachInputsSha256AsSha256sumDoes) {
    const std::string dav = Sample("camera.dav"), avi = Sample("camera.avi");
    if (!DigestsBuilt()) {
        // A build without a digest library says so, and reads nothing.
        const Outcome refused = Kelvara({"info", "--hash", dav});
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.err, "kelvara: --hash: this build of kelvara has no digest library\n");
        EXPECT_EQ(refused.out, "");
        return;
    }
    const Outcome text = Kelvara({"info", "--hash", dav});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("  sha256              " + Sha256Sum(dav) + "\n"), std::string::npos) << text.out;
    const Outcome both = Kelvara({"info", "--hash", "--json", dav, avi});
    ASSERT_EQ(both.status, 0) << both.err;
    const json summaries = json::parse(both.out);
    EXPECT_EQ(summaries[0]["sha256"], Sha256Sum(dav));
    EXPECT_EQ(summaries[1]["sha256"], Sha256Sum(avi));
    // Read from a pipe, every byte is hashed once.
    const Outcome piped = Kelvara({"info", "--hash", "--json", "-"}, dav);
    EXPECT_EQ(json::parse(piped.out)["sha256"], Sha256Sum(dav));
    // A recording whose text block the engine ends with a zero where it lies
    // is hashed as it is on disk: the sample's first frame is one.
    EXPECT_EQ(json::parse(Kelvara({"info", "--hash", "--json", dav, "--chunk", "1"}).out)["sha256"], Sha256Sum(dav));
    // Without --hash nothing is hashed.
    EXPECT_FALSE(json::parse(Kelvara({"info", "--json", dav}).out).contains("sha256"));
}

// ffprobe's data hash of every packet, by its offset in the file.
std::map<uint64_t, std::string> FfprobeHashes(const std::string& file, const std::string& kind) {
    const Outcome run = Shell("ffprobe -v error -show_data_hash " + kind +
                              " -show_entries packet=pos,data_hash -of json " + Quote(file));
    EXPECT_EQ(run.status, 0) << run.err;
    std::map<uint64_t, std::string> hashes;
    const json all = json::parse(run.out);
    for (const json& packet : all["packets"])
        hashes[std::stoull(packet["pos"].get<std::string>())] = packet["data_hash"];
    return hashes;
}

TEST(FrameHash, EachFramesPayloadDigestIsFfprobesDataHash) {
    REQUIRE_DIGESTS();
    if (Shell("ffprobe -version").status != 0) GTEST_SKIP() << "no ffprobe";
    // ffprobe places an AVI packet at its payload, behind the 8-byte chunk
    // header where the frame's offset is; a DHAV packet at the frame's head.
    // Its packets are the frames' payloads in both.
    const struct {
        const char* name;
        uint64_t packetAfterHead;
    } inputs[] = {{"camera.avi", 8}, {"camera.dav", 0}};
    for (const auto& [name, packetAfterHead] : inputs)
        for (const char* kind : {"md5", "sha256"}) {
            SCOPED_TRACE(std::string(name) + " " + kind);
            const std::map<uint64_t, std::string> expected = FfprobeHashes(Sample(name), kind);
            ASSERT_EQ(expected.size(), 400u);
            const Outcome run = Kelvara({"frames", "--json", Sample(name), "--hash", kind});
            ASSERT_EQ(run.status, 0) << run.err;
            size_t compared = 0;
            for (const json& row : run.JsonLines()) {
                const auto found = expected.find(row["offset"].get<uint64_t>() + packetAfterHead);
                if (found == expected.end()) continue;  // the data frame, which ffprobe does not show
                EXPECT_EQ(row["data_hash"], found->second) << row.dump();
                ++compared;
            }
            EXPECT_EQ(compared, 400u);
        }
}

TEST(FrameHash, TheCsvFormHasTheColumnLast) {
    REQUIRE_DIGESTS();
    const Outcome run = Kelvara({"frames", "--csv", Sample("camera.dav"), "--hash", "sha256"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = run.Lines();
    EXPECT_EQ(lines[0].substr(lines[0].rfind(',')), ",data_hash");
    const std::string payload =
        SampleFrames()[1].substr(32, 5062);  // the first key frame's, behind its head and extension
    EXPECT_EQ(lines[2].substr(lines[2].rfind(',') + 1), "SHA256:" + Sha256Sum(Scratched("payload", payload)));
}

}  // namespace
}  // namespace kelvara_tool_test
