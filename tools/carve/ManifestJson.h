// The carve's manifest.json written a recording at a time, in the very bytes
// of the whole document dumped with an indent of two: an image in small
// blocks gives recordings of hundreds of thousands of fragments, and their
// entries are not all held at once.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace kelvara_carve {

class ManifestJson {
public:
    // What comes before "recordings" (keys that sort before it) and what
    // comes after (keys that sort after it).
    ManifestJson(nlohmann::json before, nlohmann::json after);

    // The document's start, up to the recordings' list.
    std::string Head() const;
    // A recording's entry in the list.
    std::string Entry(const nlohmann::json& recording);
    // The list's end and the rest of the document.
    std::string Tail() const;

private:
    nlohmann::json before_, after_;
    bool any_ = false;
};

}  // namespace kelvara_carve
