// The stream-type probe: which type one chunk gives for each variant (every
// row of the scan, its bytes-after limits, the checksum, the stop rule and
// the order of preference), and the AVI header description.
#include <gtest/gtest.h>

#include <memory>

#include "api/H264StreamParser.h"
#include "core/VectorPaths.h"
#include "detect/AviHeader.h"
#include "detect/ProbeScan.h"
#include "support/AvFrameBuilder.h"
#include "support/AviBuilder.h"
#include "support/Bytes.h"

using namespace kelvara_test;
using NAVO_STREAM::H264StreamParser;

namespace {

// Bytes that hold no evidence.
Bytes Plain(size_t n) { return Filler(uint32_t(n), 99); }

// The first operand is taken by value, so appending to it leaves shared constants such as kDhav
// and the GUIDs as they were. Longer chunks are nested from the right: Then(a, Then(b, c)) lays
// out a, b, c.
Bytes Then(Bytes a, const Bytes& b) {
    Append(a, b);
    return a;
}

// A start-code head and the bytes behind it: R = byte 1, W = byte 2, H = byte 3.
Bytes Head(uint8_t code, uint8_t rate, uint8_t w, uint8_t h, size_t bytesAfter = 12) {
    // The chunk is 4 + bytesAfter bytes long, 16 by default. Byte 0 behind the code stays filler,
    // so rate, width and height land at chunk offsets 5, 6 and 7.
    Bytes out = {0, 0, 1, code};
    Bytes after = Plain(bytesAfter);
    // The guards keep the writes inside a short tail: a field that does not fit is left out
    // instead of being written past the end. With bytesAfter 2, for example, the rate is set but
    // width and height are not.
    if (bytesAfter > 1) after[1] = rate;
    if (bytesAfter > 2) after[2] = w;
    if (bytesAfter > 3) after[3] = h;
    return Then(out, after);
}

// A DHAV or JFAV header (24 bytes) and, behind its checksum, nothing more.
Bytes Header(uint32_t magic, int checksumAdjust = 0) {
    // A whole frame is built and then cut, so the checksum in the header is the one the frame
    // builder computes. A nonzero checksumAdjust spoils that checksum while the magic stays right,
    // which is how the wrong-checksum rows differ from the good ones.
    AvFrame f;
    f.magic = magic;
    f.checksumAdjust = checksumAdjust;
    Bytes all = AvFrameBytes(f);
    // The magic's 4 bytes and 20 more are kept, just enough for the header to count. Dropping one
    // further byte leaves 19 behind the magic, which the DhavNineteenBytesAfter row expects to be
    // refused.
    return Bytes(all.begin(), all.begin() + 24);
}

// Behind "RIFF" come 4 size bytes, the 4-character form and `extra` filler bytes. The default of 1
// gives the 9 bytes that the Avi row needs; with 0 there are 8, and nothing is chosen.
Bytes Riff(const std::string& form, size_t extra = 1) {
    Bytes out;
    AppendText(out, "RIFF");
    // The size is a fixed 1000 whatever the chunk holds. The Avi row's chunk is 13 bytes long and
    // is still expected to give type 11, so the probe must not insist that the size fits.
    PutLe32(out, 1000);
    AppendText(out, form);
    return Then(out, Plain(extra));
}

const Bytes kAsfHeaderGuid = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                              0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const Bytes kAsfVideoGuid = {0xC0, 0xEF, 0x19, 0xBC, 0x4D, 0x5B, 0xCF, 0x11,
                             0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
// This differs from the video GUID in its first four bytes alone; the other twelve are the same. A
// mistake in those four would turn one row's case into the other's.
const Bytes kAsfAudioGuid = {0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11,
                             0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};

// A GUID and `bytesAfter` bytes behind the window's four (the GUID's rest included).
Bytes Guid(const Bytes& guid, size_t bytesAfter) { return Then(guid, Plain(bytesAfter - 12)); }

// The picture head of the foreign codec: rate byte, then width and height in
// units of 16 packed into a 16-bit word.
Bytes ForeignPicture(uint32_t rate, uint32_t width, uint32_t height, size_t bytesAfter = 12) {
    Bytes out = {0, 0, 1, 0xF2};
    // The three writes below have no guards, unlike those in Head, so bytesAfter must be at least
    // 4. The rows use 12 and 11.
    Bytes after = Plain(bytesAfter);
    // The rate sits in the upper five bits, and the cast drops what does not fit: 25 becomes 0xC8
    // and 100 becomes 0x20, both nonzero, which is what the rows with a valid rate rely on.
    after[1] = uint8_t(rate << 3);
    // For 352 x 288, 22 << 3 is 0x00B0 and 18 << 9 is 0x2400, so v is 0x24B0. Width has the six
    // bits 3 to 8, so it must stay below 1024 or it runs into the height; height must stay below
    // 2048 to fit the word.
    const uint32_t v = (width / 16) << 3 | (height / 16) << 9;
    // The low byte goes first: 0x24B0 is stored as B0 24.
    after[2] = uint8_t(v);
    after[3] = uint8_t(v >> 8);
    return Then(out, after);
}

// One row of the table: a chunk, the variant it is probed under and the type that must come out.
struct ProbeCase {
    // The name becomes part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores, as GoogleTest demands.
    const char* name;
    Bytes chunk;
    // The rows use 0, 1 and 7. Variant 7 shows what a value beside the first two does: it follows
    // variant 1 for 0xFC and 0xF0, but variant 0 for 0xFD.
    int32_t variant;
    int32_t type;  // -1: nothing chosen
};

class ProbeRows : public ::testing::TestWithParam<ProbeCase> {};

// Each row gets a handle of its own, so no evidence can carry over from another row. The outcome
// is checked twice, by the probe's result and by the type the handle reports afterwards.
TEST_P(ProbeRows, ChunkGivesItsType) {
    const ProbeCase& c = GetParam();
    std::unique_ptr<H264StreamParser> handle(H264StreamParser::Create(0, c.variant));
    // An assertion rather than an expectation, since the next lines use the handle.
    ASSERT_NE(handle, nullptr);
    const int32_t result = handle->ProbeStreamType(c.chunk.data(), uint32_t(c.chunk.size()));
    // The result is a status and not the type: 0 when a type was chosen, -1 when none was.
    EXPECT_EQ(result, c.type < 0 ? -1 : 0);
    // After a probe that chose nothing the handle must still report 0, the type it was created
    // with.
    EXPECT_EQ(handle->GetStreamType(), c.type < 0 ? 0 : c.type);
}

// These are 24-byte headers with a correct checksum and nothing behind them. The rows share them
// and join them to other pieces by copy.
const Bytes kDhav = Header(kDhavMagic);
const Bytes kJfav = Header(kJfavMagic);

// Behind every code there are enough plain bytes unless the case says otherwise.
INSTANTIATE_TEST_SUITE_P(
    Rows, ProbeRows,
    ::testing::Values(
        ProbeCase{"NoEvidence", Plain(5000), 0, -1},
        ProbeCase{"Dhav", Then(kDhav, Plain(8)), 0, 8},
        ProbeCase{"DhavWithoutAnythingBehind", kDhav, 0, 8},
        ProbeCase{"DhavWrongChecksum", Then(Header(kDhavMagic, 1), Plain(8)), 0, -1},
        ProbeCase{"DhavNineteenBytesAfter", Bytes(kDhav.begin(), kDhav.end() - 1), 0, -1},
        ProbeCase{"Jfav", Then(kJfav, Plain(8)), 1, 10},
        ProbeCase{"JfavWrongChecksum", Then(Header(kJfavMagic, -1), Plain(8)), 0, -1},
        ProbeCase{"JfavBeatsDhav", Then(kDhav, kJfav), 0, 10},
        ProbeCase{"JfavBeatsDhavEitherOrder", Then(kJfav, kDhav), 0, 10},
        ProbeCase{"DhavBeatsStartCode", Then(Head(0xFD, 25, 88, 72), kDhav), 0, 8},
        ProbeCase{"DhptIsPassedOver", Then(Plain(10), Then({'D', 'H', 'P', 'T'}, Plain(40))), 0, -1},
        // The wide key head and the P head with a 32-bit length.
        ProbeCase{"WideKeyHead", Head(0xAD, 25, 0, 0, 16), 0, 4},
        ProbeCase{"WideKeyHeadFifteenBytesAfter", Head(0xAD, 25, 0, 0, 15), 0, -1},
        ProbeCase{"WideKeyHeadRateZero", Head(0xAD, 0, 0, 0, 16), 0, -1},
        ProbeCase{"WideP", Head(0xAC, 100, 0, 0), 1, 4},
        ProbeCase{"WidePElevenBytesAfter", Head(0xAC, 100, 0, 0, 11), 1, -1},
        ProbeCase{"WidePRateAbove100", Head(0xAC, 101, 0, 0), 0, -1},
        // 0x000001FC: width and rate in variant 0, height in every variant.
        ProbeCase{"FcVariant0", Head(0xFC, 25, 20, 15), 0, 4},
        ProbeCase{"FcVariant0Narrow", Head(0xFC, 25, 19, 15), 0, -1},
        ProbeCase{"FcVariant0Low", Head(0xFC, 25, 20, 14), 0, -1},
        ProbeCase{"FcVariant0RateZero", Head(0xFC, 0, 20, 15), 0, -1},
        ProbeCase{"FcVariant1OnlyHeight", Head(0xFC, 0, 0, 15), 1, 4},
        ProbeCase{"FcVariant1Low", Head(0xFC, 25, 20, 14), 1, -1},
        ProbeCase{"FcVariant7OnlyHeight", Head(0xFC, 0, 0, 15), 7, 4},
        // 0x000001FD: no test in variant 0, width and rate in variant 1.
        ProbeCase{"FdVariant0AnyBytes", Head(0xFD, 0, 0, 0), 0, 4},
        ProbeCase{"FdVariant0ElevenBytesAfter", Head(0xFD, 25, 88, 72, 11), 0, -1},
        ProbeCase{"FdVariant1", Head(0xFD, 1, 20, 0), 1, 4},
        ProbeCase{"FdVariant1Narrow", Head(0xFD, 25, 19, 72), 1, -1},
        ProbeCase{"FdVariant1RateAbove100", Head(0xFD, 101, 88, 72), 1, -1},
        ProbeCase{"FdVariant7AnyBytes", Head(0xFD, 0, 0, 0), 7, 4},
        // 0x000001FB: all three tests whatever the variant.
        ProbeCase{"Fb", Head(0xFB, 1, 20, 15), 7, 4},
        ProbeCase{"FbNarrow", Head(0xFB, 1, 19, 15), 7, -1},
        ProbeCase{"FbLow", Head(0xFB, 1, 20, 14), 1, -1},
        ProbeCase{"FbRateZero", Head(0xFB, 0, 20, 15), 0, -1},
        ProbeCase{"Fa", Head(0xFA, 0, 0, 0), 0, 4},
        ProbeCase{"FaVariant1AudioIsStartCode", Head(0xFA, 0, 0, 0), 1, 4},
        ProbeCase{"Fe", Head(0xFE, 0, 0, 0), 1, 4},
        ProbeCase{"F9", Head(0xF9, 0, 0, 0), 7, 4},
        ProbeCase{"F9ElevenBytesAfter", Head(0xF9, 0, 0, 0, 11), 0, -1},
        // The audio head of variant 0 needs no bytes after.
        ProbeCase{"AudioVariant0", Then(Plain(3), {0, 0, 1, 0xF0}), 0, 6},
        ProbeCase{"AudioCodeVariant1", Then(Plain(3), Head(0xF0, 25, 88, 72)), 1, -1},
        ProbeCase{"AudioCodeVariant7", Then(Plain(3), Head(0xF0, 25, 88, 72)), 7, -1},
        ProbeCase{"StartCodeBeatsAudio", Then(Head(0xF0, 0, 0, 0), Head(0xFA, 0, 0, 0)), 0, 4},
        ProbeCase{"DhavBeatsAudio", Then(Head(0xF0, 0, 0, 0), kDhav), 0, 8},
        // AVI: "AVI " behind the size, and one byte more.
        ProbeCase{"Avi", Riff("AVI "), 0, 11},
        ProbeCase{"AviEightBytesAfter", Riff("AVI ", 0), 0, -1},
        ProbeCase{"RiffOfAnotherForm", Riff("WAVE"), 0, -1},
        ProbeCase{"StartCodeBeforeAvi", Then(Head(0xFD, 25, 88, 72), Riff("AVI ")), 0, 4},
        ProbeCase{"StartCodeAfterAviIsNotSeen", Then(Riff("AVI "), Head(0xFD, 25, 88, 72)), 0, 11},
        ProbeCase{"AudioBeatsAvi", Then(Head(0xF0, 0, 0, 0), Riff("AVI ")), 0, 6},
        // Foreign evidence never chooses.
        ProbeCase{"VideoObjectPlane", Then({0, 0, 1, 0xB6}, Plain(4)), 0, -1},
        ProbeCase{"ProgramStreamPack", Then({0, 0, 1, 0xBA}, Plain(4)), 0, -1},
        ProbeCase{"ForeignPicture", ForeignPicture(25, 352, 288), 0, -1},
        ProbeCase{"AsfHeader", Guid(kAsfHeaderGuid, 131), 0, -1},
        ProbeCase{"AsfHeaderAndVideoMedia", Then(Guid(kAsfHeaderGuid, 131), Guid(kAsfVideoGuid, 81)), 0, -1},
        ProbeCase{"ForeignDoesNotHideDhav", Then({0, 0, 1, 0xBA}, kDhav), 0, 8},
        // The ASF media GUIDs end the scan, but only behind an ASF header.
        ProbeCase{"AsfVideoMediaEndsScan", Then(Guid(kAsfHeaderGuid, 131), Then(Guid(kAsfVideoGuid, 81), kDhav)), 0,
                  -1},
        ProbeCase{"AsfAudioMediaEndsScan", Then(Guid(kAsfHeaderGuid, 131), Then(Guid(kAsfAudioGuid, 81), kDhav)), 0,
                  -1},
        ProbeCase{"AsfMediaEightyBytesAfter",
                  Then(Guid(kAsfHeaderGuid, 131), Then(Guid(kAsfVideoGuid, 92), Then(kDhav, Plain(0)))), 0, -1},
        ProbeCase{"AsfMediaShortBeforeTheEnd", Then(Guid(kAsfHeaderGuid, 131), Then(kDhav, Guid(kAsfVideoGuid, 80))),
                  0, 8},
        ProbeCase{"AsfMediaWithoutHeader", Then(Guid(kAsfVideoGuid, 81), kDhav), 0, 8},
        ProbeCase{"AsfHeaderThenDhav", Then(Guid(kAsfHeaderGuid, 131), kDhav), 0, 8},
        // The stop rule waits for evidence beyond the first 51200 bytes.
        ProbeCase{"DhavFarIn", Then(Plain(60000), kDhav), 0, 8},
        ProbeCase{"EvidenceEarlyDoesNotStop", Then(Head(0xFD, 25, 88, 72), Then(Plain(60000), kDhav)), 0, 8},
        ProbeCase{"EvidenceLateStops", Then(Plain(52000), Then(Head(0xFD, 25, 88, 72), Then(Plain(100), kDhav))), 0,
                  4},
        // The head's last byte is byte 51200: the scan goes on.
        ProbeCase{"LastByteAt51200GoesOn", Then(Plain(51196), Then(Head(0xFD, 25, 88, 72), kDhav)), 0, 8},
        ProbeCase{"LastByteAt51201Stops", Then(Plain(51197), Then(Head(0xFD, 25, 88, 72), kDhav)), 0, 4},
        ProbeCase{"ForeignLateStops", Then(Plain(52000), Then({0, 0, 1, 0xBA}, kDhav)), 0, -1},
        ProbeCase{"AsfHeaderLateDoesNotStop", Then(Plain(52000), Then(Guid(kAsfHeaderGuid, 131), kDhav)), 0, 8}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return info.param.name; });

// The foreign picture test, seen through the evidence it sets.
struct PictureCase {
    const char* name;
    Bytes chunk;
    // This is checked on the evidence itself because the chosen type cannot show it: a foreign
    // picture and a chunk without evidence both end in -1.
    bool foreign;
};

class ProbeForeignPicture : public ::testing::TestWithParam<PictureCase> {};

// The same picture is scanned twice and both scans must agree with the row, so the picture test
// cannot drift apart between the plain and the vector path.
TEST_P(ProbeForeignPicture, RateAndCommonPictureSizesMakeItForeign) {
    const PictureCase& c = GetParam();
    // False as the last argument keeps the vector search off, whatever the processor can do.
    EXPECT_EQ(NAVO_STREAM::ScanForEvidence(c.chunk.data(), uint32_t(c.chunk.size()), 0, false).foreign, c.foreign);
    // Here the SSE2 search is used where the processor runs it; elsewhere this repeats the scan
    // above.
    EXPECT_EQ(NAVO_STREAM::ScanForEvidence(c.chunk.data(), uint32_t(c.chunk.size()), 0, NAVO_STREAM::ProcessorRunsSse2())
                  .foreign,
              c.foreign);
}

// Each refused row breaks a single condition. OddWidth and OddHeight are multiples of 16, so they
// survive the packing (320 as 20, 256 as 16) and fail because the size is not a common one, while
// the other side stays valid. ElevenBytesAfter is the Cif row with one byte less behind the code.
INSTANTIATE_TEST_SUITE_P(
    Pictures, ProbeForeignPicture,
    ::testing::Values(PictureCase{"Cif", ForeignPicture(25, 352, 288), true},
                      PictureCase{"Qcif", ForeignPicture(1, 176, 144), true},
                      PictureCase{"D1Pal", ForeignPicture(100, 704, 576), true},
                      PictureCase{"D1Ntsc", ForeignPicture(30, 720, 480), true},
                      PictureCase{"Sif", ForeignPicture(30, 352, 240), true},
                      PictureCase{"RateZero", ForeignPicture(0, 352, 288), false},
                      PictureCase{"OddWidth", ForeignPicture(25, 320, 288), false},
                      PictureCase{"OddHeight", ForeignPicture(25, 352, 256), false},
                      PictureCase{"ElevenBytesAfter", ForeignPicture(25, 352, 288, 11), false}),
    [](const ::testing::TestParamInfo<PictureCase>& info) { return info.param.name; });

// The description the AVI parser is built with.
NAVO_STREAM::AviDescription Describe(const Bytes& file) {
    // The whole file is handed over here. The tests of cut headers call ReadAviDescription
    // themselves, with a smaller size.
    return NAVO_STREAM::ReadAviDescription(file.data(), uint32_t(file.size()), 4);
}

TEST(ProbeAviHeader, MainHeaderStreamHeadersAndAudioFormat) {
    // Apart from the chunks, what is expected below comes from the defaults of AviFile. Changing
    // those defaults breaks this test and the cut-header tests further down.
    AviFile f;
    f.chunks = {{"00dc", H264KeyPayload(40, 1)}};
    const NAVO_STREAM::AviDescription d = Describe(BuildAvi(f));
    EXPECT_EQ(d.frameRate, 25);
    EXPECT_EQ(d.width, 704);
    EXPECT_EQ(d.height, 576);
    // 2 is the value the handler rows below expect for h264, and 14 is the codec the audio rows
    // expect for G711.
    EXPECT_EQ(d.videoEncodeType, 2);
    EXPECT_EQ(d.audioCodec, 14);
    EXPECT_EQ(d.channels, 1);
    EXPECT_EQ(d.sampleRate, 8000);
    EXPECT_EQ(d.bitsPerSample, 16);  // 8, doubled for G.711
}

struct AudioCase {
    const char* name;
    std::string handler;
    uint16_t channels;
    uint32_t rate;
    // Block align counts the bytes of one sample across all channels, so the bits per sample are
    // blockAlign * 8 / channels: 4 bytes in stereo give 4 * 8 / 2 = 16.
    uint16_t blockAlign;
    int32_t expectedRate;
    int32_t expectedBits;
};

class ProbeAviAudio : public ::testing::TestWithParam<AudioCase> {};

// Rate and bits are checked together with the codec, because G.711 changes the bits: the same mono
// format with a block align of 1 gives 8 bits under PCMU and 16 under G711.
TEST_P(ProbeAviAudio, RateAndBitsWithDefaults) {
    const AudioCase& c = GetParam();
    AviFile f;
    f.audioHandler = c.handler;
    f.channels = c.channels;
    f.sampleRate = c.rate;
    f.blockAlign = c.blockAlign;
    const NAVO_STREAM::AviDescription d = Describe(BuildAvi(f));
    EXPECT_EQ(d.sampleRate, c.expectedRate);
    EXPECT_EQ(d.bitsPerSample, c.expectedBits);
    // Either spelling of G711 gives codec 14, and any other handler in the rows, the empty one
    // included, gives 0.
    EXPECT_EQ(d.audioCodec, c.handler == "G711" || c.handler == "g711" ? 14 : 0);
}

// Rates from 4000 to 48000 are kept, both ends included; 3999 and 96000 become 8000. Bits that
// make no sense fall back to 8: no channels, which must not lead to a division by zero, or a block
// align of 0xFFFE, which is -2 as a signed 16-bit value. The 24-bit row falls back too and ends at
// 16 because its handler is G711.
INSTANTIATE_TEST_SUITE_P(
    Formats, ProbeAviAudio,
    ::testing::Values(AudioCase{"G711", "G711", 1, 8000, 1, 8000, 16},
                      AudioCase{"LowerCaseG711", "g711", 1, 16000, 1, 16000, 16},
                      AudioCase{"OtherCodec", "PCMU", 1, 8000, 1, 8000, 8},
                      AudioCase{"SixteenBits", "", 1, 32000, 2, 32000, 16},
                      AudioCase{"StereoSixteenBits", "", 2, 44100, 4, 44100, 16},
                      AudioCase{"TwentyFourBitsFallBack", "G711", 1, 8000, 3, 8000, 16},
                      AudioCase{"NoChannels", "", 0, 8000, 2, 8000, 8},
                      AudioCase{"RateAbove48000", "", 1, 96000, 1, 8000, 8},
                      AudioCase{"Rate48000", "", 1, 48000, 1, 48000, 8},
                      AudioCase{"Rate4000", "", 1, 4000, 1, 4000, 8},
                      AudioCase{"RateBelow4000", "", 1, 3999, 1, 8000, 8},
                      AudioCase{"NegativeBlockAlign", "", 1, 8000, 0xFFFE, 8000, 8}),
    [](const ::testing::TestParamInfo<AudioCase>& info) { return info.param.name; });

struct HandlerCase {
    const char* handler;
    // 4 stands for the HEVC handlers, 2 for the H.264 ones and 0 for a handler that is not
    // recognised.
    int32_t encodeType;
};

class ProbeAviVideo : public ::testing::TestWithParam<HandlerCase> {};

TEST_P(ProbeAviVideo, HandlerNamesTheCodec) {
    AviFile f;
    f.videoHandler = GetParam().handler;
    EXPECT_EQ(Describe(BuildAvi(f)).videoEncodeType, GetParam().encodeType);
}

// Names match when written all in lower or all in upper case. The mixed "Hevc" gives 0, so a
// comparison that ignores case would fail here, and so would one that took avc1 for H.264.
INSTANTIATE_TEST_SUITE_P(Handlers, ProbeAviVideo,
                         ::testing::Values(HandlerCase{"hev1", 4}, HandlerCase{"h265", 4}, HandlerCase{"hevc", 4},
                                           HandlerCase{"HEV1", 4}, HandlerCase{"H265", 4}, HandlerCase{"HEVC", 4},
                                           HandlerCase{"h264", 2}, HandlerCase{"H264", 2}, HandlerCase{"Hevc", 0},
                                           HandlerCase{"avc1", 0}, HandlerCase{"", 0}),
                         [](const ::testing::TestParamInfo<HandlerCase>& info) {
                             const std::string handler = info.param.handler;
                             // GoogleTest does not accept an empty parameter name, so the row
                             // without a handler needs a name of its own.
                             return handler.empty() ? std::string("None") : handler;
                         });

TEST(ProbeAviHeader, ZeroMicrosecondsPerFrameLeavesTheRateAtZero) {
    AviFile f;
    // The rate is a million divided by this value, so zero has to be caught before the division.
    f.microsPerFrame = 0;
    EXPECT_EQ(Describe(BuildAvi(f)).frameRate, 0);
    // 1000000 / 66666 is a little over 15, and the description holds the whole number 15.
    f.microsPerFrame = 66666;
    EXPECT_EQ(Describe(BuildAvi(f)).frameRate, 15);
}

TEST(ProbeAviHeader, HeaderCutAfterTheMainHeaderGivesSizeRateAndDefaults) {
    AviFile f;
    const Bytes file = BuildAvi(f);
    // The sum is 88, the offset at which the main header ends and the stream headers would begin.
    const size_t strl = 12 + 12 + 8 + 56;  // RIFF form, hdrl list head, avih
    // The buffer still holds the whole file; the size alone is cut. A reader that ran past the
    // size would find the stream headers and fail the checks on the codecs below.
    const NAVO_STREAM::AviDescription d = NAVO_STREAM::ReadAviDescription(file.data(), uint32_t(strl), 4);
    EXPECT_EQ(d.frameRate, 25);
    EXPECT_EQ(d.width, 704);
    EXPECT_EQ(d.height, 576);
    EXPECT_EQ(d.videoEncodeType, 0);
    EXPECT_EQ(d.audioCodec, 0);
    // The default of 8 is not doubled here, since no G.711 handler was read.
    EXPECT_EQ(d.bitsPerSample, 8);
    EXPECT_EQ(d.sampleRate, 8000);
}

TEST(ProbeAviHeader, MainHeaderNeedsFortyFourBytesBehindItsTag) {
    AviFile f;
    const Bytes file = BuildAvi(f);
    // The tag ends at offset 28. The 44 bytes behind it are the 4-byte chunk size and the first 40
    // bytes of the main header, whose last field there is the height.
    const size_t avihTagEnd = 12 + 12 + 4;
    EXPECT_EQ(NAVO_STREAM::ReadAviDescription(file.data(), uint32_t(avihTagEnd + 44), 4).height, 576);
    // At 43 bytes the width is complete and the height lacks one byte, yet the width must stay 0:
    // the main header is taken as a whole or not at all.
    EXPECT_EQ(NAVO_STREAM::ReadAviDescription(file.data(), uint32_t(avihTagEnd + 43), 4).width, 0);
}

TEST(ProbeAviHeader, VideoFormatBeforeTheAudioHeaderIsPassedOver) {
    AviFile f;
    // Without an audio stream the video format is the one format the reader could mistake for an
    // audio format.
    f.withAudio = false;
    // The video format's fields at the audio format's offsets would give 2 channels.
    const NAVO_STREAM::AviDescription d = Describe(BuildAvi(f));
    // No channels, with the default rate and bits, shows that nothing was taken from the video
    // format.
    EXPECT_EQ(d.channels, 0);
    EXPECT_EQ(d.sampleRate, 8000);
    EXPECT_EQ(d.bitsPerSample, 8);
}

}  // namespace
