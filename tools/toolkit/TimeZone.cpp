/*
 * Reads a zone name as a fixed offset or as a zone of the system's database, and converts a
 * recorder's clock readings to epoch seconds. Fixed offsets, with UTC as zero, need only
 * arithmetic. A database zone lives in the process's TZ variable, which Parse sets and mktime
 * reads later, so the object alone does not carry its rules.
 */
#include "TimeZone.h"

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace kelvara_tool {

namespace {

// Rounds down where plain division rounds toward zero, so times before 1970 land in the second
// that contains them: -1500 by 1000 gives -1 with a remainder, and then -2.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// "+02:00", "-0530", "+3": the offset in milliseconds.
std::optional<int64_t> ParseOffset(const std::string& text) {
    if (text.size() < 2 || (text[0] != '+' && text[0] != '-')) return std::nullopt;
    std::string digits;
    for (size_t i = 1; i < text.size(); ++i) {
        // A colon is skipped only after two hour digits: "+02:00" becomes 0200, while "+2:00" is
        // refused.
        if (text[i] == ':' && i == 3) continue;
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
        digits += text[i];
    }
    int64_t hours = 0, minutes = 0;
    // One or two digits are hours alone and four are hours and minutes; three are refused.
    if (digits.size() <= 2) {
        hours = std::stoll(digits);
    } else if (digits.size() == 4) {
        hours = std::stoll(digits.substr(0, 2));
        minutes = std::stoll(digits.substr(2));
    } else {
        return std::nullopt;
    }
    if (hours > 14 || minutes > 59) return std::nullopt;
    const int64_t millis = (hours * 60 + minutes) * 60000;
    return text[0] == '-' ? -millis : millis;
}

#if !defined(_WIN32)
bool ZoneKnown(const std::string& name) {
    if (name.empty() || name[0] == '/' || name.find("..") != std::string::npos) return false;
    const char* dir = std::getenv("TZDIR");
    // With an error code passed, a failed lookup returns false instead of throwing.
    std::error_code code;
    return std::filesystem::is_regular_file(std::string(dir ? dir : "/usr/share/zoneinfo") + "/" + name, code);
}
#endif

}  // namespace

std::string TimeZone::Refusal(const std::string& name) {
    return "'" + name + "' is not UTC, an offset like +02:00 or a known zone name";
}

std::optional<TimeZone> TimeZone::Parse(const std::string& name) {
    TimeZone zone;
    zone.name_ = name;
    if (name == "UTC" || name == "Z" || name == "utc") return zone;
    if (const auto offset = ParseOffset(name)) {
        zone.offsetMillis_ = *offset;
        return zone;
    }
#if !defined(_WIN32)
    if (ZoneKnown(name)) {
        // The zone's rules come from the system's zone database, which the C
        // library reads for the zone that TZ names; the tool converts in no
        // other zone.
        setenv("TZ", name.c_str(), 1);
        tzset();
        zone.named_ = true;
        return zone;
    }
#endif
    return std::nullopt;
}

int64_t TimeZone::ToEpochSeconds(CivilMillis t) const {
#if !defined(_WIN32)
    if (named_) {
        const int64_t civilSeconds = FloorDiv(t, 1000);
        const int64_t days = FloorDiv(civilSeconds, 86400);
        // The date is cut from the formatted text by position, which relies on it starting like
        // 2024-05-10; that gives the fields 124, 4 and 10.
        const std::string formatted = FormatCivil(t, false);
        std::tm fields{};
        fields.tm_year = std::atoi(formatted.substr(0, 4).c_str()) - 1900;
        fields.tm_mon = std::atoi(formatted.substr(5, 2).c_str()) - 1;
        fields.tm_mday = std::atoi(formatted.substr(8, 2).c_str());
        // For 12:30:45 this is 45045, which splits into 12, 750 % 60 = 30, and 45.
        const int64_t secondOfDay = civilSeconds - days * 86400;
        fields.tm_hour = int(secondOfDay / 3600);
        fields.tm_min = int(secondOfDay / 60 % 60);
        fields.tm_sec = int(secondOfDay % 60);
        // A negative value makes mktime work out from the zone's rules whether summer time
        // applies.
        fields.tm_isdst = -1;
        return int64_t(std::mktime(&fields));
    }
#endif
    // A clock at +02:00 runs ahead of UTC, so its 7200000 ms are taken off.
    return FloorDiv(t - offsetMillis_, 1000);
}

}  // namespace kelvara_tool
