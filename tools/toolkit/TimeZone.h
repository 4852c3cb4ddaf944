// The zone in which a recorder's clock is taken to run, for turning its
// recording times into seconds since 1970-01-01 00:00:00 UTC (the
// `timestamp` column). Recording times themselves are never shifted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "CivilTime.h"

namespace kelvara_tool {

class TimeZone {
public:
    // "UTC" (also "Z"), a fixed offset ("+02:00", "-0530", "+3"), or where the
    // system has the zone database, a zone name ("Europe/Berlin").
    static std::optional<TimeZone> Parse(const std::string& name);
    static TimeZone Utc() { return TimeZone(); }
    // Why Parse refuses `name`.
    static std::string Refusal(const std::string& name);

    // The seconds since the epoch at which the zone's clock showed `t`.
    int64_t ToEpochSeconds(CivilMillis t) const;
    const std::string& Name() const { return name_; }

private:
    std::string name_ = "UTC";
    int64_t offsetMillis_ = 0;
    bool named_ = false;  // a zone of the database, with its own rules
};

}  // namespace kelvara_tool
