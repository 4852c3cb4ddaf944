// File names are bytes that someone else chose: a name that is not UTF-8 is
// read and named in every form the tool writes, its JSON still JSON (the
// bytes that are not UTF-8 written as U+FFFD).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ToolRunner.h"

namespace kelvara_tool_test {
namespace {

using nlohmann::json;

const std::string kReplacement = "\xEF\xBF\xBD";

// The JSON documents of standard output: the whole of it, or one per line.
std::vector<json> Documents(const std::string& out, bool perLine) {
    std::vector<json> documents;
    if (!perLine) return {json::parse(out)};
    size_t at = 0;
    for (size_t end = out.find('\n'); end != std::string::npos; at = end + 1, end = out.find('\n', at))
        documents.push_back(json::parse(out.substr(at, end - at)));
    return documents;
}

TEST(HostileNames, NameThatIsNotUtf8IsReadAndNamedInEveryForm) {
    const std::string name = Scratch("cam\xff\xfe.dav");
    WriteFile(name, Slurp(Sample("camera.dav")));
    const struct {
        std::vector<std::string> args;
        int status;
        bool json, perLine;
    } cases[] = {
        {{"info", "--json", name}, 0, true, false},
        {{"info", "--json", name, name + ".missing"}, 1, true, false},
        {{"frames", "--json", name}, 0, true, true},
        {{"info", name}, 0, false, false},
        {{"report", name, "-o", "-"}, 0, false, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin() + 1, "--no-progress");
        SCOPED_TRACE(args[0] + " " + args[2]);
        const Outcome run = Kelvara(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        ASSERT_FALSE(run.out.empty()) << run.err;
        if (!c.json) continue;
        std::vector<json> documents;
        ASSERT_NO_THROW(documents = Documents(run.out, c.perLine)) << run.out.substr(0, 200);
        if (c.perLine) {
            EXPECT_EQ(documents.size(), 401u);
            continue;
        }
        const json& first = documents[0].is_array() ? documents[0][0] : documents[0];
        EXPECT_NE(first["file"].get<std::string>().find("cam" + kReplacement + kReplacement + ".dav"),
                  std::string::npos);
        EXPECT_EQ(first["records"], 401);
    }
}

}  // namespace
}  // namespace kelvara_tool_test
