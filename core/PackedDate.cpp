#include "PackedDate.h"

namespace NAVO_STREAM {

void StorePackedDate(H264_FRAME_INFO& record, uint32_t packed) {
    record.nSecond = int32_t(packed & 0x3F);
    record.nMinute = int32_t(packed >> 6 & 0x3F);
    record.nHour = int32_t(packed >> 12 & 0x1F);
    record.nDay = int32_t(packed >> 17 & 0x1F);
    record.nMonth = int32_t(packed >> 22 & 0x0F);
    record.nYear = int32_t(packed >> 26) + 2000;
}

CalendarTime RecordingTimeOf(const H264_FRAME_INFO& record) {
    return LocalRecordingTime(record.nYear, record.nMonth, record.nDay, record.nHour, record.nMinute, record.nSecond);
}

CalendarTime RecordingTimeOf(const H264_FRAME_INFO& record, CalendarCache& calendar) {
    return calendar.LocalRecordingTime(record.nYear, record.nMonth, record.nDay, record.nHour, record.nMinute,
                                       record.nSecond);
}

}  // namespace NAVO_STREAM
