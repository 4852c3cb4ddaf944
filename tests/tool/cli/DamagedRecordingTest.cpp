// The tool on damaged copies of the samples: every frame whose bytes are
// intact is kept, byte for byte where it lies, and the rows are the same in
// every chunking.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ToolFixtures.h"

namespace kelvara_tool_test {
namespace {

// Builds damaged copies of two sample recordings and holds the tool's `frames` listing of each
// copy against a map of where the intact frames must lie. The frame list comes from the tool's own
// run on the undamaged sample. A table entry turns sample and list into the damaged bytes plus the
// map, so bytes and expectation are made in one place. The parameterised test then compares kept
// rows with the map, and the last test reuses the cut-out entry to look at single row fields and
// at `info`.
struct SampleFrame {
    uint64_t offset, length;
};

// A damaged copy: its bytes, and for each of its offsets that holds an
// intact frame, where that frame lies in the sample.
struct Damaged {
    std::string bytes;
    std::map<uint64_t, uint64_t> intactAt;  // offset in the copy -> offset in the sample
};

// `make` picks frames by fixed index, up to 150, so it needs a list of at least 151 frames in
// stream order. It works on its own copy and leaves the sample as it is.
struct Damage {
    const char* name;
    std::function<Damaged(const std::string& sample, const std::vector<SampleFrame>& frames)> make;
};

// The starting point for damage that keeps offsets: every frame maps to itself, and the caller
// then erases the entries of the frames it spoils.
Damaged Unchanged(const std::string& sample, const std::vector<SampleFrame>& frames) {
    Damaged d{sample, {}};
    for (const SampleFrame& f : frames) d.intactAt[f.offset] = f.offset;
    return d;
}

// Bytes inserted at `at`: frames from there on move.
Damaged Inserted(const std::string& sample, const std::vector<SampleFrame>& frames, uint64_t at,
                 const std::string& bytes) {
    Damaged d{sample, {}};
    d.bytes.insert(at, bytes);
    // The test is >= because a frame that starts exactly at `at` is pushed back too. With 4096
    // bytes inserted at offset 9000, the frame at 8000 stays at 8000 and the one at 9000 is
    // expected at 13096.
    for (const SampleFrame& f : frames) d.intactAt[f.offset + (f.offset >= at ? bytes.size() : 0)] = f.offset;
    return d;
}

const Damage kDamages[] = {
    {"zeros written over a frame",
     [](const std::string& s, const std::vector<SampleFrame>& f) {
         Damaged d = Unchanged(s, f);
         // The zeros are as long as the frame they replace, so no other frame moves and only this
         // entry leaves the map.
         d.bytes.replace(f[40].offset, f[40].length, std::string(f[40].length, '\0'));
         d.intactAt.erase(f[40].offset);
         return d;
     }},
    {"zeros inserted",
     [](const std::string& s, const std::vector<SampleFrame>& f) {
         return Inserted(s, f, f[60].offset, std::string(4096, '\0'));
     }},
    {"flipped head bytes",
     [](const std::string& s, const std::vector<SampleFrame>& f) {
         Damaged d = Unchanged(s, f);
         // XOR with a non-zero value changes the byte whatever it held, so the damage cannot turn
         // out to be a no-op.
         d.bytes[f[80].offset + 9] ^= 0x5A;
         d.bytes[f[80].offset + 1] ^= 0x20;
         d.intactAt.erase(f[80].offset);
         return d;
     }},
    {"a cut-out",
     [](const std::string& s, const std::vector<SampleFrame>& f) {
         // Frames 100 to 109 go, and frame 110 lands where frame 100 was. If `from` is 5000 and
         // `to` is 6000, the frame at 6000 is expected at 6000 - 1000 = 5000.
         const uint64_t from = f[100].offset, to = f[110].offset;
         Damaged d{s, {}};
         d.bytes.erase(from, to - from);
         for (const SampleFrame& frame : f)
             if (frame.offset < from || frame.offset >= to)
                 d.intactAt[frame.offset < from ? frame.offset : frame.offset - (to - from)] = frame.offset;
         return d;
     }},
    {"truncation",
     [](const std::string& s, const std::vector<SampleFrame>& f) {
         Damaged d = Unchanged(s, f);
         // The copy ends halfway through frame 150, so that frame is lost along with all behind
         // it, and frames 0 to 149 stay expected.
         d.bytes.resize(f[150].offset + f[150].length / 2);
         for (size_t i = 150; i < f.size(); ++i) d.intactAt.erase(f[i].offset);
         return d;
     }},
    {"garbage before the first head",
     [](const std::string& s, const std::vector<SampleFrame>& f) {
         return Inserted(s, f, 0, Text(kelvara_test::Filler(3000, 11)));
     }},
};

std::vector<nlohmann::json> Rows(const std::string& file, const std::string& chunk) {
    const Outcome run = Kelvara({"frames", "--json", "--no-progress", "--chunk", chunk, file});
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_EQ(run.status, 0) << run.err;
    return run.JsonLines();
}

class DamagedSample : public ::testing::TestWithParam<const char*> {};

TEST_P(DamagedSample, EveryIntactFrameIsKeptTheSameInEveryChunking) {
    const std::string sample = Slurp(Sample(GetParam()));
    std::vector<SampleFrame> frames;
    for (const nlohmann::json& row : Rows(Sample(GetParam()), "64K"))
        frames.push_back({row["offset"].get<uint64_t>(), row["frame_len"].get<uint64_t>()});
    // The table reads up to f[150]; stopping here keeps a shorter list from being indexed past its
    // end.
    ASSERT_GT(frames.size(), 150u);

    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.name);
        const Damaged copy = damage.make(sample, frames);
        const std::string file = Fixture(std::string("damaged-") + GetParam(), kelvara_test::Bytes(copy.bytes.begin(), copy.bytes.end()));
        // Run directly instead of through Rows, because the raw output is needed again below for
        // the comparison between chunk sizes.
        const Outcome reference = Kelvara({"frames", "--json", "--no-progress", "--chunk", "64K", file});
        ASSERT_EQ(reference.status, 0) << reference.err;

        // Kept are exactly the intact frames, each with the sample's bytes.
        std::set<uint64_t> kept;
        for (const nlohmann::json& row : reference.JsonLines()) {
            if (row["dropped"].get<bool>()) continue;
            const uint64_t at = row["offset"].get<uint64_t>(), length = row["frame_len"].get<uint64_t>();
            const auto intact = copy.intactAt.find(at);
            // Fatal, because the next line dereferences the iterator.
            ASSERT_NE(intact, copy.intactAt.end()) << "a frame kept at " << at << " that is not intact";
            EXPECT_EQ(copy.bytes.substr(at, length), sample.substr(intact->second, length)) << at;
            kept.insert(at);
        }
        // Each kept offset was found in the map and the set holds it once, so equal sizes mean
        // that no intact frame was missed.
        EXPECT_EQ(kept.size(), copy.intactAt.size());

        // Whole outputs are compared as text, so the rows of dropped frames must match as well as
        // those of kept ones.
        for (const char* chunk : {"1", "13", "188", "4096", "1M"}) {
            const Outcome run = Kelvara({"frames", "--json", "--no-progress", "--chunk", chunk, file});
            EXPECT_EQ(run.out, reference.out) << "--chunk " << chunk;
        }
    }
}

// gtest allows no dots or dashes in a test name, so the file names are mapped to short ones. The
// prefix "camera-jfav" is 11 characters; "camera.dav" has 10, and substr then returns it whole.
INSTANTIATE_TEST_SUITE_P(Samples, DamagedSample, ::testing::Values("camera.dav", "camera-jfav.dav"),
                         [](const auto& info) { return std::string(info.param).substr(0, 11) == "camera-jfav" ? "jfav" : "dhav"; });

// The frame behind a lost one is kept and says that what it refers to is
// missing; the gap stays a finding.
TEST(DamagedSampleRows, FrameBehindALostOneIsKeptAndMarked) {
    const std::string sample = Slurp(Sample("camera.dav"));
    std::vector<SampleFrame> frames;
    for (const nlohmann::json& row : Rows(Sample("camera.dav"), "64K"))
        frames.push_back({row["offset"].get<uint64_t>(), row["frame_len"].get<uint64_t>()});
    // Chosen by its position in kDamages: an entry added or moved ahead of it would change the
    // damage this test looks at.
    const Damaged copy = kDamages[3].make(sample, frames);  // a cut-out
    const std::string file = Fixture("cut-out.dav", kelvara_test::Bytes(copy.bytes.begin(), copy.bytes.end()));

    std::vector<nlohmann::json> marked;
    // Rows without the field are passed over, so the count of one also checks that no frame
    // further on is marked.
    for (const nlohmann::json& row : Rows(file, "4096"))
        if (row.contains("reference_missing")) marked.push_back(row);
    ASSERT_EQ(marked.size(), 1u);
    EXPECT_EQ(marked[0]["reference_missing"], true);
    EXPECT_EQ(marked[0]["kind"], "P");
    EXPECT_EQ(marked[0]["dropped"], false);

    const Outcome info = Kelvara({"info", "--json", "--no-progress", file});
    ASSERT_EQ(info.status, 0) << info.err;
    const nlohmann::json summary = nlohmann::json::parse(info.out);
    EXPECT_EQ(summary["dropped"], 0);
    EXPECT_EQ(summary["sequence_breaks"].size(), 1u);

    // The reading a host of the library's handle gets drops it instead.
    const Outcome immediate = Kelvara({"frames", "--json", "--no-progress", "--reading", "immediate", file});
    ASSERT_EQ(immediate.status, 0) << immediate.err;
    size_t breaks = 0;
    // `value` supplies an empty string for rows that have no reason, where plain access would not.
    for (const nlohmann::json& row : immediate.JsonLines())
        if (row.value("reason", "") == "sequence-break") ++breaks;
    EXPECT_EQ(breaks, 1u);
}

}  // namespace
}  // namespace kelvara_tool_test
