// The manifest written a recording at a time is the whole document's dump.
#include <gtest/gtest.h>

#include "ManifestJson.h"

namespace kelvara_carve_test {
namespace {

using nlohmann::json;

TEST(ManifestJson, WrittenARecordingAtATimeItIsTheWholeDocumentDumped) {
    const json findings = json::array({{{"image", "a.img"}, {"offset", 512}, {"text", "a \"quoted\"\nline"}}});
    const json images = json::array({{{"path", "a.img"}, {"size", 4096}, {"unreadable", json::array()}}});
    const json recording = {{"file", "ch01.dav"},
                            {"fragments", json::array({{{"offset", 0}, {"length", 10}}, {{"offset", 20}, {"length", 5}}})},
                            {"converted", {{"file", nullptr}, {"reason", "none"}}}};
    for (size_t count : {0u, 1u, 3u}) {
        SCOPED_TRACE(count);
        json whole = {{"tool", "kelvara"}, {"version", "1.2"}, {"images", images}, {"findings", findings}};
        whole["recordings"] = json::array();
        kelvara_carve::ManifestJson streamed({{"findings", findings}, {"images", images}},
                                             {{"tool", "kelvara"}, {"version", "1.2"}});
        std::string text = streamed.Head();
        for (size_t r = 0; r < count; ++r) {
            json entry = recording;
            entry["frames"] = r;
            whole["recordings"].push_back(entry);
            text += streamed.Entry(entry);
        }
        text += streamed.Tail();
        EXPECT_EQ(text, whole.dump(2) + "\n");
    }
}

}  // namespace
}  // namespace kelvara_carve_test
