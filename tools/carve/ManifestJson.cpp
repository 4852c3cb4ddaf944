/*
 * Builds JSON text in step with its calls: a stack of open containers decides each separator and
 * indent, so text already taken is never needed again. Each Begin needs its End, and each Key one
 * value or container after it.
 */
#include "ManifestJson.h"

#include <cassert>

namespace kelvara_carve {

namespace {

constexpr size_t kIndent = 2;

}  // namespace

void ManifestJson::Open() {
    // What follows a key stays on its line, without comma or indent.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (open_.empty()) return;
    Container& in = open_.back();
    text_ += in.any ? ",\n" : "\n";
    in.any = true;
    text_.append(kIndent * open_.size(), ' ');
}

void ManifestJson::BeginObject() {
    Open();
    text_ += '{';
    open_.push_back({true, false});
}

void ManifestJson::BeginList() {
    Open();
    text_ += '[';
    open_.push_back({false, false});
}

void ManifestJson::End() {
    assert(!open_.empty() && !afterKey_);
    const Container ended = open_.back();
    open_.pop_back();
    // An empty container closes on its own line, as {} or [].
    if (ended.any) {
        text_ += '\n';
        text_.append(kIndent * open_.size(), ' ');
    }
    text_ += ended.object ? '}' : ']';
    if (open_.empty()) text_ += '\n';
}

void ManifestJson::Key(const std::string& key) {
    assert(!open_.empty() && open_.back().object && !afterKey_);
    Open();
    text_ += nlohmann::json(key).dump() + ": ";
    afterKey_ = true;
}

void ManifestJson::Value(const nlohmann::json& value) {
    Open();
    // JSON strings hold no raw line breaks: every line of the dump is one
    // of the document's, indented to where the value stands.
    const std::string indent(kIndent * open_.size(), ' ');
    for (char c : value.dump(int(kIndent))) {
        text_ += c;
        // With one container open, a nested member gets 2 + 2 = 4 spaces.
        if (c == '\n') text_ += indent;
    }
}

// Only the text is emptied; the open containers stay, so writing can go on mid-document.
std::string ManifestJson::Take() {
    std::string taken;
    taken.swap(text_);
    return taken;
}

}  // namespace kelvara_carve
