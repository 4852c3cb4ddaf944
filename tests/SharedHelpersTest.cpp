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

TEST(AudioParams, RateCodesAndBitsFollowTheTable) {
    struct Case {
        uint8_t rateCode;
        int32_t encodeType;
        int32_t rate;
        int32_t bits;
    };
    const Case cases[] = {{0, 14, 8000, 16},  {1, 14, 4000, 16},  {2, 7, 8000, 8},     {3, 30, 11025, 8},
                          {4, 31, 16000, 16}, {5, 22, 20000, 16}, {6, 0, 22050, 16},   {7, 1, 32000, 16},
                          {8, 2, 44100, 16},  {9, 7, 48000, 8},   {10, 30, 8000, 8},   {255, 31, 8000, 16}};
    for (const Case& c : cases) {
        H264_FRAME_INFO record{};
        record.nEncodeType = c.encodeType;
        FillAudioParams(&record, c.rateCode);
        EXPECT_EQ(record.nSampleRate, c.rate) << "rate code " << int(c.rateCode);
        EXPECT_EQ(record.nBitsPerSample, c.bits) << "encode type " << c.encodeType;
    }
}

TEST(PackedDate, FieldsAreStoredAsTheyStandWithTheYearFrom2000) {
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
    EXPECT_EQ(RecordingTimeOf(record), int64_t(1368189045) - 5 * 3600);
    // Out-of-range fields are normalised as mktime does: month 13 runs into
    // the next year.
    record.nMonth = 13;
    EXPECT_EQ(RecordingTimeOf(record), int64_t(1389357045) - 5 * 3600);
}

TEST(Calendar, TimesBeyond2038AreKeptWhole) {
    kelvara_test::ScopedTimeZone zone("UTC0");
    std::tm local{};
    ASSERT_TRUE(BreakDownLocal(int64_t(4102444800), &local));  // 2100-01-01
    EXPECT_EQ(local.tm_year, 200);
    EXPECT_EQ(MakeLocalTime(&local), int64_t(4102444800));
}
