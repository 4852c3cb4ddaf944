// What the report page gives for the chain of custody and for cameras that
// share a file: each input's SHA-256 and the tool's version, a joined set's
// files in the order read, and stream parameters followed per camera.
#include <gtest/gtest.h>

#include <string>

#include "PageReader.h"
#include "SampleParts.h"
#include "Digests.h"

namespace kelvara_tool_test {
namespace {

std::string Page(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"report", "--no-progress", "-o", "-"};
    all.insert(all.end(), args.begin(), args.end());
    const Outcome run = Kelvara(all);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

TEST(ReportCustody, ThePageGivesEachInputsDigestAndTheToolsVersion) {
    REQUIRE_DIGESTS();
    const std::string page = Page({Sample("camera.dav"), Sample("camera.avi")});
    for (const char* name : {"camera.dav", "camera.avi"})
        EXPECT_NE(page.find("SHA-256 of the input: <code>" + Sha256Sum(Sample(name)) + "</code>"), std::string::npos)
            << name;
    const std::string version = Kelvara({"--version"}).out;  // "kelvara 1.0.0\n"
    EXPECT_NE(page.find("Made by " + version.substr(0, version.size() - 1) + "."), std::string::npos);
}

TEST(ReportCustody, AJoinedSetIsOneRecordingWithItsFilesInTheOrderRead) {
    const std::string late = Scratched("report-late.dav", SamplePart(4, 99));
    const std::string early = Scratched("report-early.dav", SamplePart(0, 4));
    const std::string page = Page({"--join", late, early});
    EXPECT_EQ(CountOf(page, "<section class=\"input\""), 1u);
    const size_t first = page.find("<tr class=\"file\"><td>" + early + "</td><td class=\"num\">#0 to #200</td>");
    const size_t second = page.find("<tr class=\"file\"><td>" + late + "</td><td class=\"num\">#201 to #400</td>");
    ASSERT_NE(first, std::string::npos) << page;
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    if (DigestsBuilt()) {
        EXPECT_NE(page.find(Sha256Sum(late)), std::string::npos);
        EXPECT_NE(page.find(Sha256Sum(early)), std::string::npos);
    }
    EXPECT_NE(page.find("records             401 ("), std::string::npos);
    // Each file is marked on the timeline where its first frame lies.
    EXPECT_EQ(CountOf(page, "data-kind=\"file\""), 2u);
    const size_t earlyMark = page.find("<title>file " + early + " from record #0 at 2024-05-10T12:30:45.000</title>");
    const size_t lateMark = page.find("<title>file " + late + " from record #201 at 2024-05-10T12:30:49.000</title>");
    EXPECT_NE(earlyMark, std::string::npos);
    EXPECT_NE(lateMark, std::string::npos);
}

// Two cameras of different frame rates in one file: neither changes its
// parameters, so the page lists no change, and the first parameters of each.
TEST(ReportCustody, ParametersAreFollowedPerCamera) {
    std::string stream;
    for (const std::string& frame : SampleFrames()) {
        std::string other = OnChannel(frame, 1);
        if (IsKeyFrame(other)) {
            const size_t block = other.find(std::string("\x81\x00\x02", 3), 24);
            ASSERT_LT(block, 40u);
            other[block + 3] = 12;  // its frame rate
            Rechecksum(other, 0);
        }
        stream += frame + other;
    }
    const std::string page = Page({Scratched("report-cameras.dav", stream)});
    EXPECT_NE(page.find("No change of codec, picture size, frame rate or audio format."), std::string::npos);
    EXPECT_NE(page.find("channel 0 frame rate 25 fps"), std::string::npos);
    EXPECT_NE(page.find("channel 1 frame rate 12 fps"), std::string::npos);
}

}  // namespace
}  // namespace kelvara_tool_test
