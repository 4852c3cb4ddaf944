// DHAV and JFAV streams that interleave the frames of several cameras: each
// channel (header byte 6) keeps its own sequence and encode type, so P and B
// frames are tested against their own camera's frames only.
#include <gtest/gtest.h>

#include "support/AvTwins.h"

using namespace kelvara_test;

namespace {

using AvChannels = AvTwinTest;

constexpr uint8_t kH264Codec = 2;
constexpr uint8_t kH265Codec = 0x0C;

// One simulated camera. The encode type is what the test expects in the records, not something
// written into the stream; only the codec byte of a key frame travels there.
struct Camera {
    uint8_t channel;
    uint8_t codec;
    int32_t encodeType;
    uint32_t firstSequence;
};

// Takes the frame by value and stamps the twin's magic and the channel last, so the builders below
// need to set neither.
Bytes OnChannel(const AvChannels& t, AvFrame f, uint8_t channel) {
    f.magic = t.GetParam().magic;
    f.channel = channel;
    return AvFrameBytes(f);
}

// The sequence is passed apart from the camera, whose firstSequence is not read here; a test can
// therefore place a key frame at any number.
Bytes KeyOn(const AvChannels& t, const Camera& c, uint32_t sequence) {
    AvFrame f;
    f.type = t.GetParam().key;
    f.sequence = sequence;
    f.extension = PictureBlocks(1, 352, 288, c.codec, 25);
    f.payload = Filler(20, c.channel);
    return OnChannel(t, f, c.channel);
}

// Carries no picture blocks and so no codec: the encode type expected of a P or B frame has to
// come from an earlier key frame of its channel.
Bytes InterOn(const AvChannels& t, const Camera& c, uint32_t sequence, bool b) {
    AvFrame f;
    f.type = b ? t.GetParam().b : t.GetParam().p;
    f.sequence = sequence;
    // The cast wraps the sum into a byte: channel 255 gives 355 - 256 = 99.
    f.payload = Filler(15, uint8_t(c.channel + 100));
    return OnChannel(t, f, c.channel);
}

// A key frame per camera, then `rounds` P and B frames of each camera in
// turn, every camera counting its own sequence; the channel of each record.
Bytes Interleaved(const AvChannels& t, const std::vector<Camera>& cameras, uint32_t rounds,
                  std::vector<const Camera*>& order) {
    Bytes stream;
    for (const Camera& c : cameras) {
        Append(stream, KeyOn(t, c, c.firstSequence));
        // Points into the caller's vector, which must therefore outlive `order` and not be resized
        // meanwhile.
        order.push_back(&c);
    }
    for (uint32_t round = 1; round <= rounds; ++round)
        for (const Camera& c : cameras) {
            // Every third round is a B frame, so 12 rounds hold B frames at 3, 6, 9 and 12 and P
            // frames between them, with no gap in any camera's count.
            Append(stream, InterOn(t, c, c.firstSequence + round, round % 3 == 0));
            order.push_back(&c);
        }
    return t.Terminated(stream);
}

TEST_P(AvChannels, InterleavedCamerasKeepEveryFrameAndTheirOwnEncodeType) {
    // The starting sequences lie far apart, so a counter shared by the channels would see a jump
    // at nearly every record, such as 100 to 5000. Neighbouring cameras also differ in codec,
    // which would expose an encode type taken from the wrong one. Twelve rounds make 2 + 24 = 26
    // records for two cameras and 3 + 36 = 39 for three.
    const std::vector<std::vector<Camera>> setups = {
        {{0, kH264Codec, 2, 100}, {1, kH265Codec, 4, 5000}},
        {{3, kH265Codec, 4, 7}, {1, kH264Codec, 2, 90000}, {255, kH265Codec, 4, 1}},
    };
    for (const std::vector<Camera>& cameras : setups) {
        std::vector<const Camera*> order;
        const Bytes stream = Interleaved(*this, cameras, 12, order);
        for (const Chunking& plan : ManyChunkings(stream.size())) {
            // Each chunking feeds the same sequences again, so it must start anew; otherwise the
            // first key frames would follow the last round of the run before.
            Renew();
            const std::vector<KeptFrame> got = Feed(stream, plan);
            ASSERT_EQ(got.size(), order.size()) << cameras.size() << " cameras";
            for (size_t i = 0; i < got.size(); ++i) {
                ASSERT_FALSE(got[i].dropped())
                    << "record " << i << ", chunking starting " << (plan.empty() ? 0 : plan[0]);
                EXPECT_EQ(got[i].info.nMediaType, FRAME_MEDIA_VIDEO);
                EXPECT_EQ(got[i].info.nEncodeType, order[i]->encodeType) << "record " << i;
                EXPECT_EQ(got[i].frame[6], order[i]->channel);
            }
        }
    }
}

TEST_P(AvChannels, GapWithinOneChannelIsStillDropped) {
    const Camera first{0, kH264Codec, 2, 10};
    const Camera second{1, kH265Codec, 4, 500};
    Bytes stream = KeyOn(*this, first, 10);
    Append(stream, KeyOn(*this, second, 500));
    Append(stream, InterOn(*this, first, 11, false));
    Append(stream, InterOn(*this, second, 501, false));
    // The frames that follow show that a dropped frame still becomes its channel's reference: 14
    // is kept because it follows the dropped 13, and B frame 500 because it follows the dropped
    // 499.
    Append(stream, InterOn(*this, first, 13, false));  // 12 is missing: dropped
    Append(stream, InterOn(*this, second, 502, false));
    Append(stream, InterOn(*this, first, 14, false));
    Append(stream, InterOn(*this, second, 499, true));  // going back: dropped
    Append(stream, InterOn(*this, second, 500, true));
    stream = Terminated(stream);
    for (const Chunking& plan : ManyChunkings(stream.size())) {
        Renew();
        const std::vector<KeptFrame> got = Feed(stream, plan);
        std::string pattern;
        for (const KeptFrame& f : got) pattern += f.dropped() ? 'D' : 'K';
        // One letter per record in stream order, K for kept and D for dropped: the fifth is
        // sequence 13 of the first camera and the eighth is 499 of the second.
        ASSERT_EQ(pattern, "KKKKDKKDK") << "chunking starting " << (plan.empty() ? 0 : plan[0]);
        // Records 6 and 8 each come after a drop in their own channel, so they also show that a
        // drop does not lose the channel's encode type.
        EXPECT_EQ(got[6].info.nEncodeType, 2);
        EXPECT_EQ(got[8].info.nEncodeType, 4);
    }
}

TEST_P(AvChannels, PFramesBeforeTheirChannelsKeyFrameTakeTheFirstEncodeType) {
    const Camera first{0, kH265Codec, 4, 1};
    const Camera second{9, kH265Codec, 4, 1};
    Bytes stream = KeyOn(*this, first, 1);
    Append(stream, InterOn(*this, second, 1, false));
    Append(stream, InterOn(*this, first, 2, false));
    const std::vector<KeptFrame> got = Feed(Terminated(stream));
    ASSERT_EQ(got.size(), 3u);
    // The second camera has sent no key frame, so its P frame must not borrow the 4 of channel 0.
    // It gets the twin's starting value instead, 2 for JFAV and 1 for DHAV.
    EXPECT_EQ(got[1].info.nEncodeType, GetParam().jfav ? 2 : 1);
    EXPECT_EQ(got[2].info.nEncodeType, 4);
}

// One channel throughout, whichever it is: the records are those of the same
// stream on channel 0, field by field, in every chunking.
TEST_P(AvChannels, SingleChannelStreamGivesTheRecordsOfChannelZero) {
    auto build = [&](uint8_t channel) {
        const Camera c{channel, kH264Codec, 2, 40};
        Bytes s = KeyOn(*this, c, 40);
        Append(s, InterOn(*this, c, 41, false));
        Append(s, InterOn(*this, c, 43, false));  // a gap
        Append(s, InterOn(*this, c, 44, true));
        // The codec changes in mid-stream, so the P frame at 46 must take encode type 4 from this
        // key frame and no longer the 2 of the first.
        Append(s, KeyOn(*this, {channel, kH265Codec, 4, 0}, 45));
        Append(s, InterOn(*this, c, 46, false));
        AvFrame audio;
        audio.type = GetParam().audio;
        audio.extension = AudioExtension(1, 14, 2);
        audio.payload = Filler(10, 3);
        Append(s, OnChannel(*this, audio, channel));
        return Terminated(s);
    };
    const Bytes zero = build(0);
    for (uint8_t channel : {uint8_t(1), uint8_t(77), uint8_t(255)}) {
        const Bytes other = build(channel);
        for (const Chunking& plan : {Chunking{}, Chunking{1}, Chunking{13}, Chunking{188}}) {
            Renew();
            const std::vector<KeptFrame> expected = Feed(zero, plan);
            Renew();
            const std::vector<KeptFrame> got = Feed(other, plan);
            ASSERT_EQ(got.size(), expected.size());
            for (size_t i = 0; i < got.size(); ++i) {
                H264_FRAME_INFO a = got[i].info, b = expected[i].info;
                // The two runs hold their frames at different addresses, so the pointers are
                // cleared before the bytes are compared. The rest must match although byte 6
                // differs in the streams, so the record itself may not show the channel.
                a.pFrame = b.pFrame = nullptr;
                a.pData = b.pData = nullptr;
                EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "channel " << int(channel) << ", record " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Twins, AvChannels, ::testing::Values(kDhavTwin, kJfavTwin), TwinName);

}  // namespace
