/*
 * Turns packed date words into record fields and local calendar times, using the parser's cache
 * when given the word itself.
 */
#include "PackedDate.h"

#include "DateWord.h"

namespace NAVO_STREAM {

void StorePackedDate(H264_FRAME_INFO& record, uint32_t packed) {
    const DateFields date = UnpackDateWord(packed);
    record.nSecond = date.second;
    record.nMinute = date.minute;
    record.nHour = date.hour;
    record.nDay = date.day;
    record.nMonth = date.month;
    record.nYear = date.year;
}

CalendarTime RecordingTimeOf(const H264_FRAME_INFO& record) {
    // Fields go in unchecked: month 0 becomes December of the previous year by mktime's rules.
    return LocalRecordingTime(record.nYear, record.nMonth, record.nDay, record.nHour, record.nMinute, record.nSecond);
}

CalendarTime RecordingTimeOfWord(uint32_t packed, CalendarCache& calendar) {
    CalendarTime t;
    if (calendar.RecallWord(packed, &t)) return t;
    const DateFields date = UnpackDateWord(packed);
    // The conversion clears the remembered word, so it must finish before RememberWord stores this
    // one.
    return calendar.RememberWord(
        packed, calendar.LocalRecordingTime(date.year, date.month, date.day, date.hour, date.minute, date.second));
}

}  // namespace NAVO_STREAM
