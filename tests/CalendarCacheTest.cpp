// The calendar cache against calling the run-time every time: the same
// recording times and the same broken-down local times.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/Calendar.h"
#include "core/DateWord.h"
#include "core/PackedDate.h"

TEST(CalendarCacheDifferential, RecordingTimesAndBreakdownsEqualThoseOfTheRunTime) {
    // The tests run in a zone with daylight saving; the fields go out of range
    // as the packed date word allows (month 0 to 15, day 0 to 31, hour to 31).
    NAVO_STREAM::CalendarCache cache;
    std::mt19937 rng(5);
    for (int i = 0; i < 4000; ++i) {
        const int32_t year = 2000 + int32_t(rng() % 64), month = int32_t(rng() % 16),
                      day = int32_t(rng() % 32), hour = int32_t(rng() % 32), minute = int32_t(rng() % 64),
                      second = int32_t(rng() % 64);
        // Runs of the same second, as a stream's heads come, and jumps.
        for (int repeat = 0; repeat < 1 + int(rng() % 3); ++repeat)
            ASSERT_EQ(cache.LocalRecordingTime(year, month, day, hour, minute, second),
                      NAVO_STREAM::LocalRecordingTime(year, month, day, hour, minute, second))
                << year << "-" << month << "-" << day << " " << hour << ":" << minute << ":" << second;
    }
    // Recordings that run second by second (and now and then skip ahead)
    // through both changes of daylight saving time, midnight, a leap day and
    // the turn of a year.
    struct Run {
        int32_t year, month, day, hour;
    };
    const Run runs[] = {{2024, 3, 31, 0}, {2024, 10, 27, 0}, {2024, 2, 28, 22}, {2024, 12, 31, 22}, {2023, 7, 1, 11}};
    for (const Run& run : runs) {
        NAVO_STREAM::CalendarCache recording;
        int32_t day = run.day, month = run.month, year = run.year;
        for (int32_t second = run.hour * 3600; second < run.hour * 3600 + 4 * 3600; second += 1 + int32_t(rng() % 20)) {
            int32_t s = second;
            if (s >= 86400) {
                // The next day, written as the recorder writes it.
                s -= 86400;
                const bool leap = run.month == 2;
                day = leap ? 29 : run.month == 12 ? 1 : run.day + 1;
                month = run.month == 12 ? 1 : run.month;
                year = run.month == 12 ? run.year + 1 : run.year;
            }
            const int32_t hour = s / 3600, minute = s / 60 % 60, sec = s % 60;
            ASSERT_EQ(recording.LocalRecordingTime(year, month, day, hour, minute, sec),
                      NAVO_STREAM::LocalRecordingTime(year, month, day, hour, minute, sec))
                << year << "-" << month << "-" << day << " " << hour << ":" << minute << ":" << sec;
        }
    }
    // Around the changes of daylight saving time and far from them.
    const NAVO_STREAM::CalendarTime starts[] = {1711846800 - 7200, 1729990800 - 7200, 0, 2147483000, 4102444800};
    for (const NAVO_STREAM::CalendarTime start : starts) {
        for (NAVO_STREAM::CalendarTime t = start; t < start + 14400; t += 1 + NAVO_STREAM::CalendarTime(rng() % 900)) {
            std::tm cached{}, direct{};
            for (int repeat = 0; repeat < 2; ++repeat) {
                ASSERT_EQ(cache.BreakDownLocal(t, &cached), NAVO_STREAM::BreakDownLocal(t, &direct)) << t;
                const int a[] = {cached.tm_year, cached.tm_mon, cached.tm_mday, cached.tm_hour,
                                 cached.tm_min,  cached.tm_sec, cached.tm_wday, cached.tm_isdst};
                const int b[] = {direct.tm_year, direct.tm_mon, direct.tm_mday, direct.tm_hour,
                                 direct.tm_min,  direct.tm_sec, direct.tm_wday, direct.tm_isdst};
                ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << t;
            }
        }
    }
}

TEST(CalendarCacheDifferential, PackedDateWordsRememberedByTheWordEqualThoseOfTheRunTime) {
    // Runs of one word, as a second of video brings them, new words, and
    // conversions of other fields in between, which the word must not answer.
    NAVO_STREAM::CalendarCache cache;
    std::mt19937 rng(9);
    uint32_t word = 0;
    for (int i = 0; i < 3000; ++i) {
        if (rng() % 4 == 0) word = uint32_t(rng());
        const NAVO_STREAM::DateFields d = NAVO_STREAM::UnpackDateWord(word);
        const NAVO_STREAM::CalendarTime direct =
            NAVO_STREAM::LocalRecordingTime(d.year, d.month, d.day, d.hour, d.minute, d.second);
        ASSERT_EQ(NAVO_STREAM::RecordingTimeOfWord(word, cache), direct) << std::hex << word;
        if (rng() % 8 == 0) {
            const int32_t other = 1 + int32_t(rng() % 28);
            ASSERT_EQ(cache.LocalRecordingTime(2021, 3, other, 4, 5, 6),
                      NAVO_STREAM::LocalRecordingTime(2021, 3, other, 4, 5, 6));
        }
    }
}
