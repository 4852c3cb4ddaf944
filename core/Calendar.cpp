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

// The offset from UTC that a local breakdown shows, where the run-time gives one.
#if defined(_WIN32)
constexpr bool kBreakdownHasOffset = false;
long OffsetOf(const std::tm&) { return 0; }
#else
constexpr bool kBreakdownHasOffset = true;
long OffsetOf(const std::tm& t) { return t.tm_gmtoff; }
#endif

// The six fields in the order of the cache's key: year, month (1 = January),
// day, hour, minute, second.
int32_t SecondOfDay(const int32_t* key) { return key[3] * 3600 + key[4] * 60 + key[5]; }

bool ShowsFields(const std::tm& t, const int32_t* key) {
    return t.tm_year == key[0] - 1900 && t.tm_mon == key[1] - 1 && t.tm_mday == key[2] && t.tm_hour == key[3] &&
           t.tm_min == key[4] && t.tm_sec == key[5];
}

// Whether the local breakdown of `t` shows exactly the fields of `key` with
// the daylight-saving flag `isDst`; `offset` is then its offset from UTC.
bool BreaksDownExactly(CalendarTime t, const int32_t* key, int isDst, long* offset) {
    std::tm local;
    std::memset(&local, 0, sizeof local);
    if (t == -1 || !BreakDownLocal(t, &local) || !ShowsFields(local, key) || local.tm_isdst != isDst) return false;
    *offset = OffsetOf(local);
    return true;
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
    // The answer may be for other fields than the remembered word's.
    wordKnown = false;
    const CalendarTime now = Now();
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
    CalendarTime followed;
    if (FollowLastRecording(key, &followed)) {
        recordingTime = followed;
        std::memcpy(recordingKey, key, sizeof key);
        return recordingTime;
    }
    recordingTime = ConvertBack(nowFields, year, month, day, hour, minute, second);
    std::memcpy(recordingKey, key, sizeof key);
    recordingIsDst = nowFields.tm_isdst;
    recordingKnown = true;
    JudgeExact(key);
    return recordingTime;
}

bool CalendarCache::RecallWord(uint32_t word, CalendarTime* out) {
    // The daylight-saving flag of the moment is the one looked up for the
    // remembered answer only while the clock stays in that second.
    if (!wordKnown || word != recordingWord || Now() != nowSecond) return false;
    *out = recordingTime;
    return true;
}

CalendarTime CalendarCache::RememberWord(uint32_t word, CalendarTime t) {
    recordingWord = word;
    wordKnown = true;
    return t;
}

bool CalendarCache::FollowLastRecording(const int32_t* key, CalendarTime* out) {
    if (!kBreakdownHasOffset || !recordingKnown || !recordingExact || recordingIsDst != nowFields.tm_isdst)
        return false;
    // The same day: the distance is the difference of the times of day. Both
    // fields are shown by a breakdown, so they lie in their ordinary ranges.
    if (key[0] != recordingKey[0] || key[1] != recordingKey[1] || key[2] != recordingKey[2]) return false;
    const CalendarTime candidate = recordingTime + (SecondOfDay(key) - SecondOfDay(recordingKey));
    long offset = 0;
    if (!BreaksDownExactly(candidate, key, recordingIsDst, &offset) || offset != recordingOffset) return false;
    *out = candidate;
    return true;
}

void CalendarCache::JudgeExact(const int32_t* key) {
    recordingExact = BreaksDownExactly(recordingTime, key, recordingIsDst, &recordingOffset);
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
