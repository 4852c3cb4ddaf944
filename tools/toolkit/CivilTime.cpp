/*
 * Converts recording times between calendar fields, text and one count of milliseconds, in integer
 * arithmetic throughout. The parsers return half-open ranges as wide as the precision written.
 * ParseIsoTime checks its fields before CivilFromFields sees them, since that function carries
 * excess values over instead of refusing them. FormatCivil goes the opposite way through
 * CivilFromDays.
 */
#include "CivilTime.h"

#include <cctype>
#include <cstdio>

namespace kelvara_tool {

namespace {

constexpr int64_t kMillisPerDay = 86400000;

// Rounds down where plain division rounds toward zero: -1 ms over a day gives -1, not 0, so times
// before 1970 land in the right day with a remainder that is not negative.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// Days from 1970-01-01 to the given date of the Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Years run from March here, so January and February count to the year before and a leap day
    // comes last, where it shifts no other month.
    y -= m <= 2 ? 1 : 0;
    const int64_t era = FloorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    // With March as month 0, (153 * month + 2) / 5 is the number of days before that month: 0, 31,
    // 61, 92 and so on.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days; 719468 is the distance from 0000-03-01 to 1970-01-01.
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
    z += 719468;
    const int64_t era = FloorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. Day 1460, the leap day closing the fourth
    // year, gives 1459 / 365 = 3; undivided by this correction it would fall into year 4.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp + (mp < 10 ? 3 : -9);
    y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

// Reads exactly `digits` decimal digits at text[at].
bool ReadNumber(const std::string& text, size_t& at, size_t digits, int64_t& value) {
    if (at + digits > text.size()) return false;
    value = 0;
    for (size_t i = 0; i < digits; ++i) {
        const char c = text[at + i];
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        value = value * 10 + (c - '0');
    }
    // The position moves only when all digits were read; `value` may have changed even on failure.
    at += digits;
    return true;
}

bool Expect(const std::string& text, size_t& at, char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
}

}  // namespace

CivilMillis CivilFromFields(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second,
                            int64_t millis) {
    // Month 13 of 2024 makes 24300 months, which is year 2025, month 1. Days are added after the
    // first of the month is found, so April 31 becomes May 1.
    const int64_t months = year * 12 + (month - 1);
    const int64_t y = FloorDiv(months, 12);
    const int64_t m = months - y * 12 + 1;
    const int64_t days = DaysFromCivil(y, m, 1) + (day - 1);
    return days * kMillisPerDay + ((hour * 60 + minute) * 60 + second) * 1000 + millis;
}

std::string FormatCivil(CivilMillis t, bool withMillis) {
    const int64_t days = FloorDiv(t, kMillisPerDay);
    int64_t rest = t - days * kMillisPerDay;
    int64_t y, m, d;
    CivilFromDays(days, y, m, d);
    const int64_t ms = rest % 1000;
    rest /= 1000;
    char text[128];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld", static_cast<long long>(y),
                  static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(rest / 3600),
                  static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
    std::string out = text;
    if (withMillis) {
        std::snprintf(text, sizeof text, ".%03lld", static_cast<long long>(ms));
        out += text;
    }
    return out;
}

std::string FormatSeconds(int64_t millis) {
    char text[40];
    // The sign is written apart because -500 / 1000 is 0 and would lose it.
    const char* sign = millis < 0 ? "-" : "";
    const long long magnitude = static_cast<long long>(millis < 0 ? -millis : millis);
    std::snprintf(text, sizeof text, "%s%lld.%03lld", sign, magnitude / 1000, magnitude % 1000);
    return text;
}

namespace {

bool IsLeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `m` has to be 1 to 12, as it indexes the table.
int64_t DaysInMonth(int64_t y, int64_t m) {
    static const int64_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// A fraction of a second of any length after the point: its milliseconds
// (further digits are cut off) and the span of its last digit's unit, at
// least one millisecond.
bool ReadFraction(const std::string& text, size_t& at, int64_t& millis, int64_t& step) {
    // "5" gives 500 ms with a step of 100, "25" gives 250 with 10, and "1234" gives 123 with 1.
    size_t digits = 0;
    millis = 0;
    step = 1000;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        if (digits < 3) {
            millis = millis * 10 + (text[at] - '0');
            step /= 10;
        }
        ++digits;
        ++at;
    }
    for (size_t i = digits; i < 3; ++i) millis *= 10;
    return digits > 0;
}

}  // namespace

std::optional<CivilRange> ParseIsoTime(const std::string& text, IsoRefusal* why) {
    // Set first so that the early returns need not set it; it keeps this value on success too, so
    // it means something only when nothing is returned.
    if (why != nullptr) *why = IsoRefusal::NotTheForm;
    size_t at = 0;
    int64_t y, mo, d, h = 0, mi = 0, s = 0, ms = 0;
    if (!ReadNumber(text, at, 4, y) || !Expect(text, at, '-') || !ReadNumber(text, at, 2, mo) ||
        !Expect(text, at, '-') || !ReadNumber(text, at, 2, d))
        return std::nullopt;
    int64_t step = kMillisPerDay;
    if (at < text.size()) {
        if (text[at] != 'T' && text[at] != ' ') return std::nullopt;
        ++at;
        if (!ReadNumber(text, at, 2, h) || !Expect(text, at, ':') || !ReadNumber(text, at, 2, mi)) return std::nullopt;
        step = 60000;
        if (at < text.size()) {
            if (!Expect(text, at, ':') || !ReadNumber(text, at, 2, s)) return std::nullopt;
            step = 1000;
        }
        if (at < text.size()) {
            if (!Expect(text, at, '.') || !ReadFraction(text, at, ms, step)) return std::nullopt;
        }
    }
    if (at != text.size()) return std::nullopt;
    // The month is tested before DaysInMonth uses it.
    if (mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo)) {
        if (why != nullptr) *why = IsoRefusal::NoSuchDate;
        return std::nullopt;
    }
    if (h > 23 || mi > 59 || s > 59) {
        if (why != nullptr) *why = IsoRefusal::NoSuchTime;
        return std::nullopt;
    }
    const CivilMillis begin = CivilFromFields(y, mo, d, h, mi, s, ms);
    return CivilRange{begin, begin + step};
}

std::optional<CivilRange> ParseOffsetTime(const std::string& text) {
    // Up to three fields apart by colons, the last with a fraction.
    int64_t fields[3] = {0, 0, 0};
    size_t count = 0, at = 0;
    int64_t ms = 0, step = 1000;
    for (;;) {
        if (count == 3 || at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return std::nullopt;
        int64_t value = 0;
        size_t digits = 0;
        // Twelve digits keep even an hours field within 64 bits once in milliseconds (about
        // 3.6e18). A thirteenth is left unread, and the text is then refused.
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && digits < 12) {
            value = value * 10 + (text[at++] - '0');
            ++digits;
        }
        fields[count++] = value;
        if (at < text.size() && text[at] == ':') {
            ++at;
            continue;
        }
        if (at < text.size() && text[at] == '.') {
            ++at;
            if (!ReadFraction(text, at, ms, step)) return std::nullopt;
        }
        break;
    }
    if (at != text.size()) return std::nullopt;
    // Minutes and seconds after a larger field stay below 60.
    for (size_t i = 1; i < count; ++i)
        if (fields[i] > 59) return std::nullopt;
    // The first field has no upper limit, so "90:00" is 5400 seconds. Without a fraction the range
    // is one second wide: "1:30" spans 90000 to 91000 ms.
    int64_t seconds = 0;
    for (size_t i = 0; i < count; ++i) seconds = seconds * 60 + fields[i];
    const CivilMillis begin = seconds * 1000 + ms;
    return CivilRange{begin, begin + step};
}

std::string FormatOffset(int64_t millis) {
    char text[48];
    // Negative offsets print as zero; hours are not wrapped at 24.
    const long long total = static_cast<long long>(millis < 0 ? 0 : millis);
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", total / 3600000, total / 60000 % 60,
                  total / 1000 % 60, total % 1000);
    return text;
}

}  // namespace kelvara_tool
