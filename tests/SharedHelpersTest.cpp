/*
 * Checks small helpers directly, without parsing a stream: the sample rate and bit depth set from
 * two codes, the packed 32-bit date, and the conversion between calendar fields and epoch seconds.
 * The audio tests share one builder that starts from a zeroed record. Tests that convert local
 * time first fix a zone, so the machine's own setting does not matter.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "core/AudioParams.h"
#include "core/ByteReader.h"
#include "core/FrameInfo.h"
#include "core/PackedDate.h"
#include "support/Bytes.h"
#include "support/TimeZone.h"

using namespace NAVO_STREAM;

namespace {

H264_FRAME_INFO AudioRecord(int32_t encodeType, uint8_t rateCode) {
    H264_FRAME_INFO record{};
    record.nEncodeType = encodeType;
    // The codec must be in the record before this call, which receives it no other way.
    FillAudioParams(&record, rateCode);
    return record;
}

}  // namespace

// A few rate codes with the rates they stand for: 0 is 8 kHz, 3 a quarter
// of 44.1 kHz, 9 48 kHz; a code past the last defined one (10 and up) reads
// as 8 kHz.
TEST(AudioParams, DocumentedRateCodesGiveTheirRates) {
    struct Case {
        uint8_t rateCode;
        int32_t rate;
    };
    for (const Case c :
         {Case{0, 8000}, Case{3, 11025}, Case{8, 44100}, Case{9, 48000}, Case{10, 8000}, Case{255, 8000}})
        EXPECT_EQ(AudioRecord(0, c.rateCode).nSampleRate, c.rate) << "rate code " << int(c.rateCode);
}

TEST(AudioParams, CodecsSevenAndThirtyCarryEightBitSamplesAndAllOthersSixteen) {
    for (const int32_t encodeType : {7, 30}) EXPECT_EQ(AudioRecord(encodeType, 0).nBitsPerSample, 8) << encodeType;
    for (const int32_t encodeType : {0, 2, 14, 22, 31, -1})
        EXPECT_EQ(AudioRecord(encodeType, 0).nBitsPerSample, 16) << encodeType;
}

TEST(AudioParams, TheRateFollowsTheCodeAloneAndTheBitsTheCodecAlone) {
    for (int code = 0; code <= 255; ++code) {
        // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
        const uint8_t rateCode = uint8_t(code);
        for (const int32_t encodeType : {7, 14, 22, 30, 31}) {
            const H264_FRAME_INFO record = AudioRecord(encodeType, rateCode);
            EXPECT_EQ(record.nSampleRate, AudioRecord(0, rateCode).nSampleRate) << code << ", " << encodeType;
            EXPECT_EQ(record.nBitsPerSample, AudioRecord(encodeType, 0).nBitsPerSample) << code << ", " << encodeType;
        }
    }
}

TEST(PackedDate, FieldsAreStoredAsTheyStandWithTheYearFrom2000) {
    // Read little-endian, this is 0x41DE824A. From the low end, 6 bits hold second 10, 6 minute 9,
    // 5 hour 8, 5 day 15, 4 month 7, and the top 6 hold 16, for 2016.
    const uint8_t bytes[] = {0x4A, 0x82, 0xDE, 0x41};
    H264_FRAME_INFO record{};
    StorePackedDate(record, ReadLe32(bytes));
    EXPECT_EQ(record.nYear, 2016);
    EXPECT_EQ(record.nMonth, 7);
    EXPECT_EQ(record.nDay, 15);
    EXPECT_EQ(record.nHour, 8);
    EXPECT_EQ(record.nMinute, 9);
    EXPECT_EQ(record.nSecond, 10);
}

TEST(PackedDate, RecordingTimeNamesTheMomentOfTheFieldsInLocalTime) {
    // 2013-05-10 12:30:45 in a zone without daylight saving, 5 hours east of UTC.
    kelvara_test::ScopedTimeZone zone("UTC-5");
    H264_FRAME_INFO record{};
    StorePackedDate(record, kelvara_test::PackDate(2013, 5, 10, 12, 30, 45));
    // The large number is 12:30:45 taken as UTC; east of it the same clock time comes 5 hours
    // sooner.
    EXPECT_EQ(RecordingTimeOf(record), int64_t(1368189045) - 5 * 3600);
    // Out-of-range fields are normalised as mktime does: month 13 runs into
    // the next year.
    record.nMonth = 13;
    EXPECT_EQ(RecordingTimeOf(record), int64_t(1389357045) - 5 * 3600);
}

TEST(Calendar, TimesBeyond2038AreKeptWhole) {
    kelvara_test::ScopedTimeZone zone("UTC0");
    std::tm local{};
    // This exceeds 2147483647, the largest signed 32-bit second count.
    ASSERT_TRUE(BreakDownLocal(int64_t(4102444800), &local));  // 2100-01-01
    EXPECT_EQ(local.tm_year, 200);
    EXPECT_EQ(MakeLocalTime(&local), int64_t(4102444800));
}
