// Text for the page: escaping, and numbers written for people.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "CivilTime.h"

namespace kelvara_tool {

// `text` with &, <, >, " and ' written as character references, for element
// content and quoted attribute values alike.
std::string Escape(const std::string& text);

// "%.*f" without the trailing zeros: 1.5, 12, 0.25.
std::string Decimal(double value, int places);

// A byte offset as "1234567", prefixed with "≈" where it is an estimate; "-"
// where it is not known.
std::string OffsetText(const std::optional<uint64_t>& offset, bool exact);

// The recording time with milliseconds, or "-".
std::string TimeText(const std::optional<CivilMillis>& time);

// A span such as "59.960 s", "12 min 5 s" or "3 h 2 min".
std::string SpanText(int64_t millis);

}  // namespace kelvara_tool
