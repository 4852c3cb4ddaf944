// Each format through a handle that finds it by itself, through the exported
// functions: the same frames in every chunking whose first chunk holds the
// evidence.
#include <gtest/gtest.h>

#include "support/Api.h"
#include "support/AvFrameBuilder.h"
#include "support/AviBuilder.h"
#include "support/FrameCompare.h"
#include "support/StartCodeBuilder.h"

using namespace kelvara_test;

namespace {

// Holds one sample stream with what a probing handle must make of it: the type number it settles
// on and the count of frames. CutThrough sends a stream through the exported functions and returns
// its frames, and the test compares the result of one whole chunk with that of many chunkings. The
// first chunk is never cut below evidenceIn unless the stream itself is shorter.
struct Probed {
    const char* name;
    Bytes stream;
    int32_t variant;
    int32_t type;
    size_t frames;      // frames the stream holds
    size_t evidenceIn;  // the first chunk's size at least
};

// `first` must not exceed the stream's size, or the iterators run past its end; the caller clamps
// it. The bytes behind it are split by `sizes`, and the handle is drained after each chunk.
std::vector<KeptFrame> CutThrough(const ApiTable& api, const Probed& p, size_t first, const Chunking& sizes,
                                  int32_t* type) {
    void* handle = api.Create(0, p.variant);
    std::vector<KeptFrame> out;
    std::vector<Bytes> chunks = {Bytes(p.stream.begin(), p.stream.begin() + long(first))};
    for (Bytes& c : Split(Bytes(p.stream.begin() + long(first), p.stream.end()), sizes)) chunks.push_back(c);
    for (Bytes& chunk : chunks) {
        api.InputData(handle, chunk.data(), uint32_t(chunk.size()));
        while (const H264_FRAME_INFO* r = api.GetNextFrame(handle)) out.push_back(Keep(*r));
    }
    *type = api.GetStreamType(handle);
    // The type has to be read before this, as the handle is gone afterwards.
    api.Destroy(handle);
    return KeptOnly(out);
}

Bytes StartCodeStream(const StartCodes& codes) {
    Bytes s = PictureFrame(codes.key, PictureHeader{}, Filler(300, 1));
    Append(s, PFrame(codes.p, 1, Filler(77, 2)));
    Append(s, ShortFrame(codes.audio, 0, 2, Filler(160, 3)));
    Append(s, PFrame(codes.p, 2, Filler(51, 4)));
    Append(s, PictureFrame(codes.key, PictureHeader{}, Filler(90, 5)));
    return s;
}

Bytes AvStream(uint32_t magic) {
    Bytes s;
    for (uint32_t i = 0; i < 5; ++i) {
        AvFrame f;
        f.magic = magic;
        f.sequence = i;
        f.type = i == 0 ? 0xFD : 0xFC;
        // Only the first frame carries picture blocks; the four after it have another type byte
        // and no extension.
        if (i == 0) f.extension = PictureBlocks(0, 704, 576, 2, 25);
        f.payload = Filler(100 + 37 * i, i + 1);
        Append(s, AvFrameBytes(f));
    }
    return s;
}

AviFile SmallAvi() {
    AviFile f;
    // Four video and two audio chunks, so six frames. The 161-byte audio chunk has an odd length,
    // which brings in RIFF's rule that chunks start at even offsets.
    f.chunks = {{"00dc", H264KeyPayload(301, 1)}, {"01wb", Filler(161, 2)}, {"00dc", H264PPayload(40, 3)},
                {"01wb", Filler(160, 4)},         {"00dc", H264KeyPayload(77, 5)}, {"00dc", H264PPayload(50, 6)}};
    // Without the closing index: its entries, read as heads, may pass when a
    // chunk ends right behind one (the AVI parser's own tests cover that).
    f.withIndex = false;
    return f;
}

// For AVI the evidence is the header list plus the 12-byte RIFF header in front of it.
const Probed kStreams[] = {
    {"StartCodeVariant0", StartCodeStream(kVariant0), 0, 4, 5, 16},
    {"StartCodeVariant1", StartCodeStream(kVariant1), 1, 4, 5, 16},
    {"Dhav", AvStream(kDhavMagic), 0, 8, 5, 24},
    {"Jfav", AvStream(kJfavMagic), 0, 10, 5, 24},
    {"Avi", BuildAvi(SmallAvi()), 0, 11, 6, AviHeaderList(SmallAvi()).size() + 12},
};

TEST(ProbeEndToEnd, EveryFormatIsFoundAndCutAlikeInEveryChunking) {
    for (const ApiTable& api : AvailableApis()) {
        for (const Probed& p : kStreams) {
            SCOPED_TRACE(api.name + " " + p.name);
            // No format has type -1, so a type that was never filled in cannot pass.
            int32_t type = -1;
            const std::vector<KeptFrame> whole = CutThrough(api, p, p.stream.size(), {}, &type);
            EXPECT_EQ(type, p.type);
            EXPECT_EQ(whole.size(), p.frames);
            for (const Chunking& sizes : ManyChunkings(p.stream.size())) {
                // An empty plan gives just the evidence first and then the rest. The clamp below
                // covers plans whose first size is larger than the stream.
                const size_t first = std::max<size_t>(p.evidenceIn, sizes.empty() ? 0 : sizes[0]);
                EXPECT_TRUE(SameFrames(whole, CutThrough(api, p, std::min(first, p.stream.size()), sizes, &type)));
                EXPECT_EQ(type, p.type);
            }
        }
    }
}

}  // namespace
