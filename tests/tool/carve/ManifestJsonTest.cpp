// The manifest written as it comes is the whole document's dump.
#include <gtest/gtest.h>

#include "ManifestJson.h"

namespace kelvara_carve_test {
namespace {

using nlohmann::json;

// Builds one document twice, as a json value and piece by piece through ManifestJson, and holds
// the joined pieces to the value's indented dump. A json object dumps its keys sorted, so the
// streamed keys have to be given in that order: findings, images, recordings, tool, version.
TEST(ManifestJson, WrittenAsItComesItIsTheWholeDocumentDumped) {
    const json images = json::array({{{"path", "a.img"}, {"size", 4096}, {"unreadable", json::array()}}});
    const json finding = {{"image", "a.img"}, {"offset", 512}, {"text", "a \"quoted\"\nline"}};
    const json recording = {{"file", "ch01.dav"}, {"converted", {{"file", nullptr}, {"reason", "none"}}},
                            {"bytes", 15}, {"restored_frames", 0}};
    const json fragment = {{"offset", 20}, {"length", 5}};
    // No finding, a recording without fragments; one of each; several.
    for (size_t count : {0u, 1u, 3u}) {
        SCOPED_TRACE(count);
        json whole = {{"tool", "kelvara"}, {"version", "1.2"}, {"images", images}};
        // Set even when nothing is pushed, so that a count of 0 dumps an empty list and not a
        // missing key.
        whole["findings"] = json::array();
        whole["recordings"] = json::array();
        kelvara_carve::ManifestJson streamed;
        streamed.BeginObject();
        streamed.Key("findings");
        streamed.BeginList();
        for (size_t f = 0; f < count; ++f) {
            whole["findings"].push_back(finding);
            streamed.Value(finding);
        }
        streamed.End();
        streamed.Key("images");
        streamed.Value(images);
        // Taken between two members, and again after each recording: each piece must hold only
        // what came since the last.
        std::string text = streamed.Take();
        streamed.Key("recordings");
        streamed.BeginList();
        for (size_t r = 0; r < count; ++r) {
            json entry = recording;
            // Recording r has r fragments, so a count of 3 gives lists of 0, 1 and 2.
            entry["frames"] = r;
            json listed = entry;
            listed["fragments"] = json::array();
            for (size_t f = 0; f < r; ++f) listed["fragments"].push_back(fragment);
            whole["recordings"].push_back(listed);
            // The entry itself has no fragments; the list must land among its members where the
            // key sorts, after "file" and before "frames".
            EXPECT_TRUE(streamed.ObjectWithList(entry, "fragments", [&] {
                for (size_t f = 0; f < r; ++f) streamed.Value(fragment);
                return true;
            }));
            text += streamed.Take();
        }
        streamed.End();
        streamed.Key("tool");
        streamed.Value("kelvara");
        streamed.Key("version");
        streamed.Value("1.2");
        streamed.End();
        text += streamed.Take();
        EXPECT_EQ(text, whole.dump(2) + "\n");
    }
}

TEST(ManifestJson, AListThatSortsLastComesAfterEveryMember) {
    const json object = {{"a", 1}, {"b", {{"c", json::array({1, 2})}}}};
    json whole = object;
    whole["z"] = json::array({"one"});
    kelvara_carve::ManifestJson streamed;
    // No member sorts after "z", so the list has none to go before and must still be written,
    // ahead of the closing brace.
    EXPECT_TRUE(streamed.ObjectWithList(object, "z", [&] {
        streamed.Value("one");
        return true;
    }));
    EXPECT_EQ(streamed.Take(), whole.dump(2) + "\n");
}

}  // namespace
}  // namespace kelvara_carve_test
