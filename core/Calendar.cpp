#include "Calendar.h"

#include <cstring>

namespace NAVO_STREAM {

#if defined(_WIN32)

CalendarTime CurrentCalendarTime() { return _time64(nullptr); }

bool BreakDownLocal(CalendarTime t, std::tm* out) {
    __time64_t value = t;
    return _localtime64_s(out, &value) == 0;
}

CalendarTime MakeLocalTime(std::tm* fields) { return _mktime64(fields); }

#else

static_assert(sizeof(time_t) == 8, "64-bit calendar times (build with _TIME_BITS=64 on 32-bit targets)");

CalendarTime CurrentCalendarTime() { return std::time(nullptr); }

bool BreakDownLocal(CalendarTime t, std::tm* out) {
    const time_t value = t;
    return localtime_r(&value, out) != nullptr;
}

CalendarTime MakeLocalTime(std::tm* fields) { return std::mktime(fields); }

#endif

namespace {

CalendarTime ConvertBack(std::tm fields, int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                         int32_t second) {
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return MakeLocalTime(&fields);
}

}  // namespace

CalendarTime LocalRecordingTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                                int32_t second) {
    std::tm fields;
    std::memset(&fields, 0, sizeof fields);
    // The fields not replaced, the daylight-saving flag among them, are those
    // of the moment of parsing.
    BreakDownLocal(CurrentCalendarTime(), &fields);
    return ConvertBack(fields, year, month, day, hour, minute, second);
}

CalendarTime CalendarCache::LocalRecordingTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                                               int32_t second) {
    const CalendarTime now = CurrentCalendarTime();
    if (!nowKnown || now != nowSecond) {
        std::memset(&nowFields, 0, sizeof nowFields);
        BreakDownLocal(now, &nowFields);
        nowSecond = now;
        nowKnown = true;
    }
    // Of the moment's fields only the daylight-saving flag reaches the
    // conversion: the others are replaced, or ignored by mktime's rules.
    const int32_t key[6] = {year, month, day, hour, minute, second};
    if (recordingKnown && recordingIsDst == nowFields.tm_isdst && std::memcmp(key, recordingKey, sizeof key) == 0)
        return recordingTime;
    recordingTime = ConvertBack(nowFields, year, month, day, hour, minute, second);
    std::memcpy(recordingKey, key, sizeof key);
    recordingIsDst = nowFields.tm_isdst;
    recordingKnown = true;
    return recordingTime;
}

bool CalendarCache::BreakDownLocal(CalendarTime t, std::tm* out) {
    if (!breakdownKnown || t != breakdownTime) {
        std::memset(&breakdown, 0, sizeof breakdown);
        breakdownOk = NAVO_STREAM::BreakDownLocal(t, &breakdown);
        breakdownTime = t;
        breakdownKnown = true;
    }
    // A failed breakdown leaves the caller's fields as they were, as the
    // run-time does.
    if (breakdownOk) *out = breakdown;
    return breakdownOk;
}

}  // namespace NAVO_STREAM
