// The calendar functions of the C run-time, with 64-bit calendar times and a
// local breakdown that is safe to call from several threads at once.
#pragma once

#include <cstdint>
#include <ctime>

namespace NAVO_STREAM {

// Seconds since 1970-01-01 00:00:00 UTC.
using CalendarTime = int64_t;

CalendarTime CurrentCalendarTime();
// False when the platform cannot break the time down.
bool BreakDownLocal(CalendarTime t, std::tm* out);
// mktime's rules: local time, out-of-range fields normalised; -1 when the time
// cannot be represented.
CalendarTime MakeLocalTime(std::tm* fields);

// The current local time with its date and time of day replaced by the given
// fields (year counted from 0, month from 1 = January, day from 1), converted
// back by mktime's rules. Weekday, day of the year and the daylight-saving
// flag are those of the moment of parsing.
CalendarTime LocalRecordingTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);

// The moment of parsing, read from the clock at most once between two calls
// of Forget: the parser forgets it at every call of its loop, so all the
// recording times of one chunk are converted at that chunk's moment, and a
// chunk without a dated head reads no clock at all.
class ParsingMoment {
public:
    void Forget() { known = false; }
    CalendarTime Now() {
        if (!known) {
            now = CurrentCalendarTime();
            known = true;
        }
        return now;
    }

private:
    bool known = false;
    CalendarTime now = 0;
};

// The same conversions for one parser, remembered: the heads of one recording
// second (25 or more in a second of video) cost one call of the run-time, not
// one each. The results are those of the functions above, called afresh:
// the conversion back depends only on the six fields and on the daylight-
// saving flag of the moment of parsing, which is looked up again whenever the
// current second changes. A change of the process's time zone is seen from
// the next second of the clock, or by a fresh parser.
//
// A later second of the same day is found from the last conversion by adding
// the seconds between them, and taken only when the local breakdown of the
// result shows exactly the fields asked for, with the same daylight-saving
// flag and offset from UTC as the last result: then it is the time that the
// conversion back names too. The breakdown costs far less than the
// conversion back, which on some run-times looks at the zone's file on disk
// at every call. Where the breakdown gives no offset from UTC, every new
// second is converted back in full.
class CalendarCache {
public:
    // `moment` is the parser's moment of parsing; without one, the clock is
    // read at every conversion.
    explicit CalendarCache(ParsingMoment* moment = nullptr) : sharedMoment(moment) {}

    CalendarTime LocalRecordingTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                                    int32_t second);
    bool BreakDownLocal(CalendarTime t, std::tm* out);

    // The last conversion back remembered by a word that names its six fields
    // one to one (a packed date word): a repeat of that word within the same
    // second of the clock is answered from the word alone, without the fields.
    bool RecallWord(uint32_t word, CalendarTime* out);
    CalendarTime RememberWord(uint32_t word, CalendarTime t);

private:
    CalendarTime Now() { return sharedMoment != nullptr ? sharedMoment->Now() : CurrentCalendarTime(); }

    ParsingMoment* sharedMoment;
    // The moment of parsing, to the second, and the fields of its breakdown.
    bool nowKnown = false;
    CalendarTime nowSecond = 0;
    std::tm nowFields{};

    // The last recording time converted back, and whether its local
    // breakdown shows exactly its fields and the moment's daylight-saving
    // flag (with the offset from UTC it shows then).
    bool recordingKnown = false;
    int32_t recordingKey[6] = {};
    int recordingIsDst = 0;
    CalendarTime recordingTime = 0;
    bool recordingExact = false;
    long recordingOffset = 0;

    // The word that names the last recording time's fields, while it does.
    bool wordKnown = false;
    uint32_t recordingWord = 0;

    bool FollowLastRecording(const int32_t* key, CalendarTime* out);
    void JudgeExact(const int32_t* key);

    // The last calendar time broken down.
    bool breakdownKnown = false;
    CalendarTime breakdownTime = 0;
    bool breakdownOk = false;
    std::tm breakdown{};
};

}  // namespace NAVO_STREAM
