// Properties that hold for every format and any input: the frames of a
// well-formed stream do not depend on how it is cut into chunks, damage costs
// only the damaged frame, a cut-off stream loses only its last frame, and no
// single-bit flip leads the parser astray.
#include <gtest/gtest.h>

#include "support/PropertyKit.h"

using namespace kelvara_test;

namespace {

constexpr uint32_t kSeeds = 2;
// Streams for the properties that parse many variants of one stream: a few
// frames straddle chunks, none is large.
constexpr RandomStreamShape kModest{24, 2500, 0};

class StreamProperty : public ::testing::TestWithParam<FormatCase> {
protected:
    std::vector<KeptFrame> Parse(const Bytes& stream, const Cut& cut) const {
        return ParseThroughHandle(stream, GetParam().createType, GetParam().variant, cut);
    }

    // The frames of the intact stream, cut whole; every frame must come out.
    std::vector<KeptFrame> Reference(const GeneratedStream& stream) const {
        std::vector<KeptFrame> frames = Parse(stream.bytes, {"whole", 0, {}});
        EXPECT_EQ(KeptOnly(frames).size(), stream.frames.size()) << "a well-formed stream lost frames";
        return KeptOnly(frames);
    }
};

std::string FormatName(const ::testing::TestParamInfo<FormatCase>& info) { return info.param.name; }

}  // namespace

TEST_P(StreamProperty, KeptFramesDoNotDependOnTheChunking) {
    for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
        const GeneratedStream stream = GetParam().make(seed, {});
        const std::vector<KeptFrame> expected = Reference(stream);
        const std::vector<uint32_t> fields = GetParam().fieldsSet(expected);
        for (const Cut& cut : PropertyCuts(GetParam().evidence(stream), seed)) {
            const std::vector<KeptFrame> frames = Parse(stream.bytes, cut);
            EXPECT_EQ(frames.size(), expected.size()) << "dropped records appeared (seed " << seed << ")";
            EXPECT_TRUE(SameFramesIn(expected, KeptOnly(frames), fields)) << "seed " << seed << ", cut " << cut.name;
        }
    }
}

TEST_P(StreamProperty, OneDamagedFrameCostsThatFrameOnly) {
    for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
        const GeneratedStream stream = GetParam().make(seed, kModest);
        std::vector<KeptFrame> expected = Reference(stream);
        std::vector<uint32_t> fields = GetParam().fieldsSet(expected);
        SeededRandom random(seed);
        // The first frame stays whole where it carries the evidence of the format.
        const size_t evidence = GetParam().evidence(stream);
        const size_t damaged = random.Between(evidence > 0 ? 1 : 0, uint32_t(stream.frames.size() - 1));
        const KeptFrame intact = expected[damaged];
        const uint32_t payload = uint32_t(intact.payload.size());
        const uint32_t shortBy = std::min<uint32_t>(payload, random.Between(1, 3));
        const Bytes bytes = GetParam().shorten(stream, damaged, shortBy);
        expected.erase(expected.begin() + long(damaged));
        fields.erase(fields.begin() + long(damaged));
        const FrameSpan& span = stream.frames[damaged];
        for (const Cut& cut : PropertyCuts(evidence, seed)) {
            std::vector<KeptFrame> frames = KeptOnly(Parse(bytes, cut));
            // The check behind a frame sees only the bytes in hand: where a
            // chunk ends right at the damaged frame's announced end, nothing
            // tells it apart from a sound frame and it comes out, short. Its
            // payload loses the bytes cut from its end, or, where it names a
            // text inside the frame, stays that text.
            if (ChunkEndsAt(span.offset + span.size - shortBy, bytes.size(), cut)) {
                ASSERT_GT(frames.size(), damaged) << "seed " << seed << ", cut " << cut.name;
                const KeptFrame& shortened = frames[damaged];
                EXPECT_EQ(shortened.info.nFrameLen, intact.info.nFrameLen - shortBy)
                    << "seed " << seed << ", cut " << cut.name;
                EXPECT_GE(shortened.payload.size(), payload - shortBy) << "seed " << seed << ", cut " << cut.name;
                EXPECT_TRUE(shortened.payload.size() <= payload &&
                            std::equal(shortened.payload.begin(), shortened.payload.end(), intact.payload.begin()))
                    << "the shortened frame's payload is not the intact one's beginning (seed " << seed << ", cut "
                    << cut.name << ")";
                frames.erase(frames.begin() + long(damaged));
            }
            EXPECT_TRUE(SameFramesIn(expected, frames, fields))
                << "seed " << seed << ", frame " << damaged << " damaged, cut " << cut.name;
        }
    }
}

TEST_P(StreamProperty, ACutOffStreamLosesOnlyItsLastFrame) {
    for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
        const GeneratedStream stream = GetParam().make(seed, kModest);
        std::vector<KeptFrame> expected = Reference(stream);
        const std::vector<uint32_t> fields = GetParam().fieldsSet(expected);
        expected.pop_back();
        const size_t last = stream.frames.back().size;
        SeededRandom random(seed);
        for (size_t keep : {size_t(1), size_t(4), last / 2, last - 1, size_t(random.Between(1, uint32_t(last - 1)))}) {
            const Bytes bytes = stream.CutInLastFrame(keep);
            for (const Cut& cut : PropertyCuts(GetParam().evidence(stream), seed))
                EXPECT_TRUE(SameFramesIn(expected, KeptOnly(Parse(bytes, cut)), fields))
                    << "seed " << seed << ", " << keep << " bytes of the last frame, cut " << cut.name;
        }
    }
}

TEST_P(StreamProperty, EverySingleBitFlipIsParsedWithoutFault) {
    RandomStreamShape small;
    small.frames = GetParam().flipFrames;
    small.maxPayload = 12;
    small.largeOneIn = 0;
    const GeneratedStream stream = GetParam().make(99, small);
    // A detecting handle gets the evidence of the intact stream's format in
    // its first chunk, flipped or not.
    const std::vector<Cut> cuts = {{"whole", 0, {}}, {"one byte", GetParam().evidence(stream), {1}}};
    for (size_t bit = 0; bit < stream.bytes.size() * 8; ++bit) {
        Bytes flipped = stream.bytes;
        flipped[bit / 8] ^= uint8_t(1u << (bit % 8));
        // Through a handle of the format and through one that must detect it;
        // the records are checked as they come out.
        for (const Cut& cut : cuts) ParseThroughHandle(flipped, GetParam().createType, GetParam().variant, cut);
        if (GetParam().createType != STREAM_TYPE_AUTO)
            ParseThroughHandle(flipped, STREAM_TYPE_AUTO, GetParam().variant, cuts[0]);
        if (HasFailure()) {
            ADD_FAILURE() << "bit " << bit << " flipped";
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, StreamProperty, ::testing::ValuesIn(PropertyFormats()), FormatName);

TEST(SampleStreams, KeptFramesDoNotDependOnTheChunking) {
    for (const Sample& sample : Samples()) {
        ASSERT_FALSE(sample.bytes.empty()) << sample.file << " not found in " << KELVARA_SAMPLES_DIR;
        const std::vector<KeptFrame> expected =
            KeptOnly(ParseThroughHandle(sample.bytes, sample.createType, sample.variant, {"whole", 0, {}}));
        EXPECT_GT(expected.size(), 10u) << sample.file;
        const std::vector<uint32_t> fields = sample.fieldsSet(expected);
        for (const Cut& cut : PropertyCuts(sample.evidence, 7))
            EXPECT_TRUE(SameFramesIn(expected,
                                     KeptOnly(ParseThroughHandle(sample.bytes, sample.createType, sample.variant, cut)),
                                     fields))
                << sample.file << ", cut " << cut.name;
    }
}

TEST(SampleStreams, EverySingleBitFlipOfTheirFirstBytesIsParsedWithoutFault) {
    for (const Sample& sample : Samples()) {
        ASSERT_FALSE(sample.bytes.empty()) << sample.file;
        const Bytes head(sample.bytes.begin(), sample.bytes.begin() + long(std::min<size_t>(sample.bytes.size(), 160)));
        for (size_t bit = 0; bit < head.size() * 8; ++bit) {
            Bytes flipped = head;
            flipped[bit / 8] ^= uint8_t(1u << (bit % 8));
            ParseThroughHandle(flipped, sample.createType, sample.variant, {"sevens", 0, {7}});
            if (HasFailure()) {
                ADD_FAILURE() << sample.file << ", bit " << bit << " flipped";
                return;
            }
        }
    }
}
