// Runs a test under a fixed time zone (a TZ string such as "UTC0" or "UTC-5")
// and restores the previous one afterwards, on POSIX and Windows alike.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

namespace kelvara_test {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        const char* old = std::getenv("TZ");
        hadOld = old != nullptr;
        if (hadOld) previous = old;
        Set(zone);
    }
    ~ScopedTimeZone() { hadOld ? Set(previous.c_str()) : Set(nullptr); }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    static void Set(const char* zone) {
#if defined(_WIN32)
        _putenv_s("TZ", zone != nullptr ? zone : "");
        _tzset();
#else
        if (zone != nullptr)
            setenv("TZ", zone, 1);
        else
            unsetenv("TZ");
        tzset();
#endif
    }

    bool hadOld = false;
    std::string previous;
};

}  // namespace kelvara_test
