// The exported face as a host sees it, run once for every way this build can
// reach the library (linked directly, or the DLL's exports by name and by
// ordinal).
#include <gtest/gtest.h>

#include "support/Api.h"
#include "support/FrameCollector.h"
#include "support/StartCodeBuilder.h"

using namespace kelvara_test;

namespace {

class Exports : public ::testing::TestWithParam<ApiTable> {
protected:
    const ApiTable& api = GetParam();
    void* handle = nullptr;

    void TearDown() override { api.Destroy(handle); }

    void* Create(int32_t type, int32_t variant) {
        api.Destroy(handle);
        handle = api.Create(type, variant);
        return handle;
    }

    int32_t Feed(Bytes& chunk) { return api.InputData(handle, chunk.data(), uint32_t(chunk.size())); }

    std::vector<const H264_FRAME_INFO*> Drain() {
        std::vector<const H264_FRAME_INFO*> out;
        while (const H264_FRAME_INFO* r = api.GetNextFrame(handle)) out.push_back(r);
        return out;
    }
};

// A key frame, a P frame and an audio frame of the given variant.
Bytes SmallStream(const StartCodes& codes) {
    PictureHeader key;
    key.sequence = 1;
    Bytes s = PictureFrame(codes.key, key, Filler(40, 1));
    Append(s, PFrame(codes.p, 2, Filler(30, 2)));
    Append(s, ShortFrame(codes.audio, 14, 2, Filler(20, 3)));
    return Terminated(s);
}

std::string TableName(const ::testing::TestParamInfo<ApiTable>& info) { return info.param.name; }

}  // namespace

TEST_P(Exports, NullHandleGetsTheFailureValues) {
    uint8_t byte = 0;
    EXPECT_EQ(api.InputData(nullptr, &byte, 1), -1);
    EXPECT_EQ(api.Reset(nullptr, 1, 4), -1);
    EXPECT_EQ(api.GetStreamType(nullptr), -1);
    EXPECT_EQ(api.GetNextFrame(nullptr), nullptr);
    EXPECT_EQ(api.GetNextKeyFrame(nullptr), nullptr);
    EXPECT_EQ(api.Destroy(nullptr), 0);
}

TEST_P(Exports, HandlesOfEveryOtherTypeStartByProbing) {
    for (const int32_t type : {0, 6, 8, 10, 11, -3, 99}) {
        ASSERT_NE(Create(type, 0), nullptr);
        EXPECT_EQ(api.GetStreamType(handle), 0) << "type " << type;
        EXPECT_EQ(api.GetNextFrame(handle), nullptr);
        EXPECT_EQ(api.GetNextKeyFrame(handle), nullptr);
    }
}

TEST_P(Exports, ProbingHandleDropsAChunkWithoutEvidence) {
    Create(0, 0);
    Bytes noise = Filler(5000);
    EXPECT_EQ(Feed(noise), -1);
    EXPECT_EQ(api.GetStreamType(handle), 0);
}

TEST_P(Exports, BadArgumentsAreRefused) {
    Create(4, 0);
    uint8_t byte = 0;
    EXPECT_EQ(api.InputData(handle, nullptr, 10), -1);
    EXPECT_EQ(api.InputData(handle, &byte, 0), -1);
}

TEST_P(Exports, StartCodeHandleCutsItsVariantFromTheFirstChunk) {
    for (const int32_t variant : {0, 1}) {
        Create(4, variant);
        EXPECT_EQ(api.GetStreamType(handle), 4);
        Bytes stream = SmallStream(variant == 0 ? kVariant0 : kVariant1);
        const auto frames = FeedAndDrain(
            stream, {7}, [&](uint8_t* d, uint32_t n) { EXPECT_EQ(api.InputData(handle, d, n), 0); },
            [&] { return api.GetNextFrame(handle); });
        ASSERT_EQ(frames.size(), 3u) << "variant " << variant;
        EXPECT_EQ(frames[0].info.nFrameType, 0);
        EXPECT_EQ(frames[1].info.nFrameType, 1);
        EXPECT_EQ(frames[2].info.nMediaType, 2);
        EXPECT_EQ(frames[0].payload, Filler(40, 1));
    }
}

TEST_P(Exports, OtherVariantsCodesAreNotHeads) {
    Create(4, 1);
    Bytes stream = SmallStream(kVariant0);  // FD is a P head in variant 1; FC a key head
    Feed(stream);
    const auto frames = Drain();
    ASSERT_EQ(frames.size(), 1u);  // only the variant-0 key head reads as a P head
    EXPECT_EQ(frames[0]->nFrameType, 1);
}

TEST_P(Exports, ResetOnAProbingHandle) {
    Create(0, 1);
    EXPECT_EQ(api.Reset(handle, 1, 4), -1);
    EXPECT_EQ(api.GetStreamType(handle), 0);
    EXPECT_EQ(api.Reset(handle, 0, 7), -1);
    EXPECT_EQ(api.GetStreamType(handle), 0);
    // Mode 0 with type 4 answers -1 and yet switches to the start-code format,
    // with the handle's variant.
    EXPECT_EQ(api.Reset(handle, 0, 4), -1);
    EXPECT_EQ(api.GetStreamType(handle), 4);
    Bytes stream = SmallStream(kVariant1);
    EXPECT_EQ(Feed(stream), 0);
    EXPECT_EQ(Drain().size(), 3u);
}

TEST_P(Exports, ResetModes) {
    Create(4, 1);
    Bytes stream = SmallStream(kVariant1);
    stream.resize(stream.size() - 30);  // the audio frame stays pending
    Feed(stream);
    EXPECT_EQ(api.Reset(handle, 2, 9), 0);  // changes nothing
    EXPECT_EQ(Drain().size(), 2u);
    Feed(stream);
    EXPECT_EQ(api.Reset(handle, 1, 0), 0);  // drops the queue and what is held
    EXPECT_EQ(api.GetNextFrame(handle), nullptr);
    EXPECT_EQ(api.GetStreamType(handle), 4);
    // A fresh start-code parser keeps the handle's variant.
    EXPECT_EQ(api.Reset(handle, 0, 4), 0);
    Bytes whole = SmallStream(kVariant1);
    Feed(whole);
    EXPECT_EQ(Drain().size(), 3u);
}

TEST_P(Exports, ResetToProbingHidesTheOldParsersFrames) {
    Create(4, 0);
    Bytes stream = SmallStream(kVariant0);
    Feed(stream);
    EXPECT_EQ(api.Reset(handle, 0, 7), 0);
    EXPECT_EQ(api.GetStreamType(handle), 0);
    EXPECT_EQ(api.GetNextFrame(handle), nullptr);
    EXPECT_EQ(api.GetNextKeyFrame(handle), nullptr);
}

TEST_P(Exports, RecordsLastUntilTheNextCallAndAreLostIfNotTaken) {
    Create(4, 0);
    Bytes first = SmallStream(kVariant0);
    Feed(first);
    const H264_FRAME_INFO* key = api.GetNextFrame(handle);
    ASSERT_NE(key, nullptr);
    const H264_FRAME_INFO* p = api.GetNextFrame(handle);
    ASSERT_NE(p, nullptr);
    // Both records and the bytes they name are intact until the next call.
    EXPECT_EQ(key->nFrameType, 0);
    EXPECT_EQ(Bytes(key->pData, key->pData + key->nDataLen), Filler(40, 1));
    EXPECT_EQ(Bytes(p->pData, p->pData + p->nDataLen), Filler(30, 2));
    Bytes second = Terminated(PFrame(kVariant0.p, 3, Filler(25, 4)));
    Feed(second);
    const auto frames = Drain();  // the audio frame of the first chunk is gone
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]->nDataLen, 25u);
}

TEST_P(Exports, NextKeyFrameSkipsToTheFirstVideoKeyFrame) {
    Create(4, 0);
    PictureHeader key;
    Bytes stream = ShortFrame(kVariant0.audio, 14, 2, Filler(20));  // a fresh record reads frame type 0
    Append(stream, PFrame(kVariant0.p, 1, Filler(20, 1)));
    Append(stream, PFrame(kVariant0.p, 2, Filler(20, 2)));
    Append(stream, PictureFrame(kVariant0.key, key, Filler(20, 3)));
    Append(stream, PFrame(kVariant0.p, 3, Filler(20, 4)));
    stream = Terminated(stream);
    Feed(stream);
    const H264_FRAME_INFO* k = api.GetNextKeyFrame(handle);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->nMediaType, 1);
    EXPECT_EQ(k->nFrameType, 0);
    const H264_FRAME_INFO* next = api.GetNextFrame(handle);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->nFrameType, 1);
    EXPECT_EQ(api.GetNextKeyFrame(handle), nullptr);  // P frames only: the queue runs out
    EXPECT_EQ(api.GetNextFrame(handle), nullptr);
}

INSTANTIATE_TEST_SUITE_P(EveryEntry, Exports, ::testing::ValuesIn(AvailableApis()), TableName);
