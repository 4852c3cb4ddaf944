/*
 * Turns names, numbers and times into the strings the page is built from. The functions keep no
 * state and can be called in any order. Escape and ScriptData are not interchangeable, because a
 * browser does not decode character references inside a script element.
 */
#include "HtmlText.h"

#include <cstdio>

namespace kelvara_tool {

std::string Escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c; break;
        }
    }
    return out;
}

std::string ScriptData(const std::string& json) {
    std::string out;
    out.reserve(json.size());
    for (size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '<')
            out += "\\u003c";
        else if (c == '>')
            out += "\\u003e";
        else if (c == '&')
            out += "\\u0026";
        // U+2028 and U+2029 in UTF-8: E2 80 A8 and E2 80 A9.
        else if (c == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' &&
                 (json[i + 2] == '\xA8' || json[i + 2] == '\xA9'))
            out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029", i += 2;
        else
            out += c;
    }
    return out;
}

std::string Decimal(double value, int places) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", places, value);
    std::string out = text;
    // Without this check a whole number would lose its own zeros, 100 becoming 1. With a point,
    // 12.50 becomes 12.5 and 12.00 becomes 12.
    if (out.find('.') != std::string::npos) {
        while (out.back() == '0') out.pop_back();
        if (out.back() == '.') out.pop_back();
    }
    // A small negative such as -0.04 at one place prints as -0.0 and is stripped to -0.
    return out == "-0" ? "0" : out;
}

std::string OffsetText(const std::optional<uint64_t>& offset) { return offset ? std::to_string(*offset) : "-"; }

std::string TimeText(const std::optional<CivilMillis>& time, TimeBase base) {
    return time ? FormatTime(*time, base) : "-";
}

std::string ClockLabel(CivilMillis time, TimeBase base) {
    // The date takes the first 10 characters and a separator follows, so the clock starts at 11.
    if (base == TimeBase::Calendar) return FormatCivil(time, false).substr(11);
    const std::string offset = FormatOffset(time);  // "00:01:30.000"
    return offset.substr(0, offset.find('.'));
}

std::string DateLabel(CivilMillis time, TimeBase base) {
    return base == TimeBase::Calendar ? FormatCivil(time, false).substr(0, 10) : std::string();
}

std::string SpanText(int64_t millis) {
    if (millis < 0) return "-" + SpanText(-millis);
    if (millis < 60000) return FormatSeconds(millis) + " s";
    // Two units are shown and the rest is cut off, not rounded: 93784 s gives 26 whole hours and
    // so "1 d 2 h".
    const int64_t seconds = millis / 1000;
    if (seconds < 3600) return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
    if (seconds < 86400) return std::to_string(seconds / 3600) + " h " + std::to_string(seconds / 60 % 60) + " min";
    return std::to_string(seconds / 86400) + " d " + std::to_string(seconds / 3600 % 24) + " h";
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace kelvara_tool
