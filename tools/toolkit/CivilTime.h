// Recording times as the streams carry them: calendar fields without a time
// zone. They are counted as milliseconds on a proleptic Gregorian calendar
// with no daylight saving, so that two times compare and subtract exactly as
// the fields say, whatever the machine's zone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kelvara_tool {

// Milliseconds since 1970-01-01 00:00:00 of the recording's own clock.
using CivilMillis = int64_t;

// Fields out of range run over into the next unit, as the calendar
// conversion of the library does (month 13 is January of the next year,
// day 0 the last day of the month before, hour 24 the next day).
CivilMillis CivilFromFields(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second,
                            int64_t millis = 0);

// "2024-05-10T12:30:45", with ".123" when withMillis is true.
std::string FormatCivil(CivilMillis t, bool withMillis);

// A span in seconds with the milliseconds, e.g. "1.960".
std::string FormatSeconds(int64_t millis);

// The time range that an ISO 8601 date and time names: "2024-05-10" a whole
// day, "2024-05-10T12:30" a whole minute, "2024-05-10T12:30:45" a second,
// "2024-05-10T12:30:45.250" one millisecond, "…:45.5" a tenth (a fraction may
// have any number of digits; those past the milliseconds are cut off); a
// space may stand for the T. A date that the calendar does not have (Feb 30)
// or a time that a day does not have (25:00) names nothing; `why`, where
// given, then says which, or that the text has not the form at all.
// `begin` is its first millisecond and `end` the first one after it.
struct CivilRange {
    CivilMillis begin;
    CivilMillis end;
};
enum class IsoRefusal { NotTheForm, NoSuchDate, NoSuchTime };
std::optional<CivilRange> ParseIsoTime(const std::string& text, IsoRefusal* why = nullptr);

// The time range that an offset from a recording's start names, for
// recordings whose times count from 0: "90", "1:30" and "00:01:30" are 90
// seconds, "2.5" two and a half; the range spans the unit of the last digit.
std::optional<CivilRange> ParseOffsetTime(const std::string& text);

// An offset from a recording's start as "00:01:30.040".
std::string FormatOffset(int64_t millis);

}  // namespace kelvara_tool
