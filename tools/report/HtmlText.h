// Text for the page: escaping, and numbers written for people.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "CivilTime.h"
#include "FrameFacts.h"

namespace kelvara_tool {

// `text` with &, <, >, " and ' written as character references, for element
// content and quoted attribute values alike.
std::string Escape(const std::string& text);

// JSON text made safe to stand inside the page's <script> element: <, > and
// & (so that no "</script>" or "<!--" can end or bend the element) and the
// line separators U+2028 and U+2029 written as \u escapes, which read back as
// the same JSON.
std::string ScriptData(const std::string& json);

// "%.*f" without the trailing zeros: 1.5, 12, 0.25.
std::string Decimal(double value, int places);

// A byte offset as "1234567"; "-" where it is not known.
std::string OffsetText(const std::optional<uint64_t>& offset);

// The recording time with milliseconds, or "-".
std::string TimeText(const std::optional<CivilMillis>& time, TimeBase base);

// A recording time to the second for an axis label ("12:30:45", or the
// offset "00:01:30"), and the date it falls on ("2024-05-10"; empty for an
// offset).
std::string ClockLabel(CivilMillis time, TimeBase base);
std::string DateLabel(CivilMillis time, TimeBase base);

// A span such as "59.960 s", "12 min 5 s" or "3 h 2 min".
std::string SpanText(int64_t millis);

// The file's own name, the last part of its path, as the page names a file.
std::string BaseName(const std::string& path);

}  // namespace kelvara_tool
