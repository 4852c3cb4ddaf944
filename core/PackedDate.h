// The packed date word of the DHAV, JFAV and start-code headers (its layout in
// DateWord.h) as a record's date fields and as a calendar time.
#pragma once

#include <cstdint>

#include "Calendar.h"
#include "FrameInfo.h"

namespace NAVO_STREAM {

// Stores the six fields in the record as they stand (the year plus 2000).
void StorePackedDate(H264_FRAME_INFO& record, uint32_t packed);

// The calendar time the record's date fields name, read as local time with
// the month counted from 1 and the day of the month as stored.
CalendarTime RecordingTimeOf(const H264_FRAME_INFO& record);
// The calendar time that the fields of a packed date word name, as
// RecordingTimeOf reads the fields StorePackedDate stores, through a parser's
// cache of conversions, which knows a repeated word without unpacking it.
CalendarTime RecordingTimeOfWord(uint32_t packed, CalendarCache& calendar);

}  // namespace NAVO_STREAM
