#include "ManifestJson.h"

#include <cassert>

namespace kelvara_carve {

namespace {

constexpr char kListKey[] = "recordings";

// `text` with `indent` before each of its lines.
std::string Indented(const std::string& text, const std::string& indent) {
    std::string out = indent;
    for (char c : text) {
        out += c;
        if (c == '\n') out += indent;
    }
    return out;
}

}  // namespace

ManifestJson::ManifestJson(nlohmann::json before, nlohmann::json after)
    : before_(std::move(before)), after_(std::move(after)) {
    // An object's keys are dumped in their sorted order.
    assert(!before_.empty() && !after_.empty());
    assert((--before_.end()).key() < kListKey && after_.begin().key() > kListKey);
}

std::string ManifestJson::Head() const {
    const std::string start = before_.dump(2);  // "{\n  ...\n}"
    return start.substr(0, start.size() - 2) + ",\n  \"" + kListKey + "\": [";
}

std::string ManifestJson::Entry(const nlohmann::json& recording) {
    // JSON strings hold no raw line breaks: every line of the dump is one
    // of the document's.
    std::string text = (any_ ? ",\n" : "\n") + Indented(recording.dump(2), "    ");
    any_ = true;
    return text;
}

std::string ManifestJson::Tail() const {
    const std::string end = after_.dump(2);  // "{\n  ...\n}"
    return std::string(any_ ? "\n  ]" : "]") + ",\n" + end.substr(2) + "\n";
}

}  // namespace kelvara_carve
