// The coding of a picture read from its own slice header, where the bits are
// not byte-aligned, emulation prevention bytes stand among them, and an H.265
// picture parameter set names extra header bits.
#include <gtest/gtest.h>

#include <vector>

#include "PictureCoding.h"

namespace kelvara_tool {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes a unit's bits, with an emulation prevention byte (03) wherever two
// zero bytes would stand before a byte of 00 to 03.
class UnitWriter {
public:
    explicit UnitWriter(Bytes header) : bytes_{0, 0, 0, 1} {
        for (uint8_t b : header) Put(b);
    }
    UnitWriter& Bits(int count, uint32_t value) {
        for (int i = count - 1; i >= 0; --i) {
            byte_ = uint8_t(byte_ << 1 | ((value >> i) & 1));
            if (++filled_ == 8) Flush();
        }
        return *this;
    }
    UnitWriter& Ue(uint32_t value) {
        const uint64_t coded = uint64_t(value) + 1;
        int width = 0;
        while ((coded >> width) > 1) ++width;
        Bits(width, 0);
        return Bits(width + 1, uint32_t(coded));
    }
    // The unit ended with a stop bit and padding.
    Bytes Done() {
        Bits(1, 1);
        while (filled_ != 0) Bits(1, 0);
        return bytes_;
    }

private:
    void Flush() {
        Put(byte_);
        byte_ = 0;
        filled_ = 0;
    }
    void Put(uint8_t b) {
        if (zeros_ >= 2 && b <= 3) {
            bytes_.push_back(3);
            zeros_ = 0;
        }
        bytes_.push_back(b);
        zeros_ = b == 0 ? zeros_ + 1 : 0;
    }
    Bytes bytes_;
    uint8_t byte_ = 0;
    int filled_ = 0, zeros_ = 0;
};

Bytes Joined(std::initializer_list<Bytes> units) {
    Bytes all;
    for (const Bytes& unit : units) all.insert(all.end(), unit.begin(), unit.end());
    return all;
}

TEST(PictureCoding, H264SliceTypesAreReadPastEmulationPreventionBytes) {
    struct Case {
        uint32_t firstMacroblock, sliceType;
        PictureCoding coding;
    };
    // A first macroblock number of 2^22 - 1 codes as 22 zero bits: the bytes
    // 00 00 02 behind the header, which the writer escapes.
    const Case cases[] = {{0, 1, PictureCoding::Bipredicted},
                          {0, 5, PictureCoding::Predicted},
                          {(1u << 22) - 1, 6, PictureCoding::Bipredicted},
                          {(1u << 22) - 1, 7, PictureCoding::Intra},
                          {396, 3, PictureCoding::Predicted},
                          {396, 9, PictureCoding::Intra}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sliceType);
        const Bytes slice = UnitWriter({0x41}).Ue(c.firstMacroblock).Ue(c.sliceType).Ue(0).Done();
        const Bytes payload = Joined({UnitWriter({0x09}).Bits(3, 0).Done(), slice});  // behind an access unit delimiter
        PictureCodingReader reader;
        EXPECT_EQ(reader.Of(VideoCodec::H264, payload.data(), payload.size()), c.coding);
    }
    // A slice type out of range, and a header cut short, tell nothing.
    PictureCodingReader reader;
    const Bytes wrong = UnitWriter({0x41}).Ue(0).Ue(12).Done();
    EXPECT_EQ(reader.Of(VideoCodec::H264, wrong.data(), wrong.size()), std::nullopt);
    const Bytes cut = {0, 0, 1, 0x41, 0x00, 0x00};
    EXPECT_EQ(reader.Of(VideoCodec::H264, cut.data(), cut.size()), std::nullopt);
    const Bytes idr = UnitWriter({0x65}).Ue(0).Done();
    EXPECT_EQ(reader.Of(VideoCodec::H264, idr.data(), idr.size()), PictureCoding::Intra);
}

TEST(PictureCoding, H265SliceTypesStandBehindTheExtraBitsItsPictureParameterSetNames) {
    // Picture parameter set 3 names two extra bits; set 0 names none.
    const Bytes set3 = UnitWriter({0x44, 0x01}).Ue(3).Ue(0).Bits(2, 0).Bits(3, 2).Done();
    // A trailing picture of set 3: its extra bits 01, then slice type 0 (B).
    const Bytes bOfSet3 = UnitWriter({0x02, 0x01}).Bits(1, 1).Ue(3).Bits(2, 1).Ue(0).Done();
    PictureCodingReader reader;
    const Bytes key = Joined({set3, UnitWriter({0x26, 0x01}).Bits(1, 1).Bits(1, 0).Ue(3).Bits(2, 0).Ue(2).Done()});
    EXPECT_EQ(reader.Of(VideoCodec::H265, key.data(), key.size()), PictureCoding::Intra);
    EXPECT_EQ(reader.Of(VideoCodec::H265, bOfSet3.data(), bOfSet3.size()), PictureCoding::Bipredicted);
    // Read without the set, the extra bits would be taken for the slice type.
    PictureCodingReader fresh;
    EXPECT_NE(fresh.Of(VideoCodec::H265, bOfSet3.data(), bOfSet3.size()), PictureCoding::Bipredicted);
    const Bytes pOfSet0 = UnitWriter({0x02, 0x01}).Bits(1, 1).Ue(0).Ue(1).Done();
    EXPECT_EQ(reader.Of(VideoCodec::H265, pOfSet0.data(), pOfSet0.size()), PictureCoding::Predicted);
}

TEST(PictureCoding, Mpeg4Part2PlanesAndJpegImagesTellTheirCoding) {
    PictureCodingReader reader;
    const struct {
        uint8_t typeByte;
        PictureCoding coding;
    } planes[] = {{0x00, PictureCoding::Intra},
                  {0x50, PictureCoding::Predicted},
                  {0x9F, PictureCoding::Bipredicted},
                  {0xC0, PictureCoding::Predicted}};
    for (const auto& plane : planes) {
        // The object layer's header before the plane, as a first frame has it.
        const Bytes payload = {0, 0, 1, 0x20, 0x08, 0xC8, 0, 0, 1, 0xB6, plane.typeByte, 0x11};
        EXPECT_EQ(reader.Of(VideoCodec::Mpeg4Part2, payload.data(), payload.size()), plane.coding);
    }
    const Bytes planeCut = {0, 0, 1, 0xB6};
    EXPECT_EQ(reader.Of(VideoCodec::Mpeg4Part2, planeCut.data(), planeCut.size()), std::nullopt);
    const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0}, notJpeg = {0x00, 0xD8};
    EXPECT_EQ(reader.Of(VideoCodec::Mjpeg, jpeg.data(), jpeg.size()), PictureCoding::Intra);
    EXPECT_EQ(reader.Of(VideoCodec::Mjpeg, notJpeg.data(), notJpeg.size()), std::nullopt);
    EXPECT_EQ(reader.Of(VideoCodec::Unknown, jpeg.data(), jpeg.size()), std::nullopt);
}

}  // namespace
}  // namespace kelvara_tool
