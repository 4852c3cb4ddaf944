// The carve's manifest.json written as it comes, in the very bytes of the
// whole document dumped with an indent of two: an image in small blocks
// gives findings by the million and recordings of hundreds of thousands of
// fragments, and they are not all held at once. Objects and lists are opened
// and closed around members and items given whole; the text made so far is
// taken in turn and written.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvara_carve {

class ManifestJson {
public:
    void BeginObject();
    void BeginList();
    // Ends the object or list opened last.
    void End();
    // In an object: the name of the member whose value comes next.
    void Key(const std::string& key);
    // A whole value: a member's (after Key) or a list's item.
    void Value(const nlohmann::json& value);
    // The members of `object` in their order, with the member `listKey`
    // among them where it sorts, its items given by `items` (which returns
    // false to stop the writing).
    template <typename Items>
    bool ObjectWithList(const nlohmann::json& object, const std::string& listKey, Items items);

    // The text made since the last call; the document's end once the
    // outermost object is ended.
    std::string Take();
    size_t Pending() const { return text_.size(); }

private:
    // Before a member or item: its separator and indent.
    void Open();
    struct Container {
        bool object;
        bool any;
    };
    std::vector<Container> open_;
    bool afterKey_ = false;
    std::string text_;
};

template <typename Items>
bool ManifestJson::ObjectWithList(const nlohmann::json& object, const std::string& listKey, Items items) {
    BeginObject();
    bool listed = false;
    auto list = [&] {
        Key(listKey);
        BeginList();
        const bool whole = items();
        End();
        listed = true;
        return whole;
    };
    // An object's members are dumped in the sorted order of their names.
    for (auto member = object.begin(); member != object.end(); ++member) {
        if (!listed && member.key() > listKey && !list()) return false;
        Key(member.key());
        Value(member.value());
    }
    if (!listed && !list()) return false;
    End();
    return true;
}

}  // namespace kelvara_carve
