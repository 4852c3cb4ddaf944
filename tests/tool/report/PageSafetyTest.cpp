// The report page is safe to open whatever the recording holds: texts are
// escaped for their place, the script data cannot end its element, and the
// page's Content-Security-Policy names exactly the style and script it carries.
#include <gtest/gtest.h>

#include "Digest.h"

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "HtmlText.h"
#include "PageAssets.h"
#include "PageReader.h"
#include "ReportPage.h"
#include "Sha256.h"
#include "Summary.h"

namespace kelvara_tool_test {
namespace {

using kelvara_tool::ScriptData;
using kelvara_tool::Sha256Base64;

TEST(PageSafety, Sha256OfKnownTextsAcrossTheBlockAndPaddingEdges) {
    if (!kelvara_tool::DigestAvailable()) GTEST_SKIP() << "this build has no digest library";
    // Reference digests (FIPS 180-2's examples, and texts whose length puts the
    // length field just inside, just past and at the end of a block).
    const struct {
        std::string text, digest;
    } cases[] = {
        {"", "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
        {"abc", "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "JI1qYdIGOLjlwCaTDD5gOaM85Flk/yFn9uzt1BnbBsE="},
        {std::string(55, 'a'), "n0OQ+NMMLdkuyfCVtl4rmumwqSWlJY4kHJ8ekQ9zQxg="},
        {std::string(56, 'a'), "s1Q5pKxvCUi21vnjxq8PX1kM4g8b3nCQ73lwaG7Gc4o="},
        {std::string(64, 'a'), "/+BU/nrgy23GXDr5th1SCfQ5hR20PQulmXM33xVGaOs="},
        {std::string(1000000, 'a'), "zcduXJkU+5KBocfihNc+Z/GAmkiklyAOBG05zMcRLNA="},
    };
    for (const auto& c : cases) EXPECT_EQ(Sha256Base64(c.text), c.digest) << c.text.size() << " bytes";
}

TEST(PageSafety, ScriptDataCannotEndItsElementAndReadsBackAsTheSameJson) {
    const std::string cases[] = {
        R"(["</script><script>alert(1)</script>"])",
        R"({"a<!--b":"-->","c":"x&amp;y"})",
        "[\"line\xE2\x80\xA8separator\xE2\x80\xA9paragraph\"]",
        R"([[0,1.5,"2024-05-10T12:00:00.000",3]])",
        "[\"\xE2\x80\"]",  // a cut-off three-byte sequence stays as it is
    };
    for (const std::string& json : cases) {
        SCOPED_TRACE(json);
        const std::string safe = ScriptData(json);
        for (const char* banned : {"<", ">", "&", "\xE2\x80\xA8", "\xE2\x80\xA9"})
            EXPECT_EQ(safe.find(banned), std::string::npos) << banned;
        const bool valid = nlohmann::json::accept(json);
        ASSERT_EQ(nlohmann::json::accept(safe), valid);
        if (valid) {
            EXPECT_EQ(nlohmann::json::parse(safe), nlohmann::json::parse(json));
        }
    }
}

// The text between the first `from` and the `to` after it.
std::string Inside(const std::string& text, const std::string& from, const std::string& to) {
    const size_t begin = text.find(from);
    if (begin == std::string::npos) return "";
    const size_t start = begin + from.size(), end = text.find(to, start);
    return end == std::string::npos ? "" : text.substr(start, end - start);
}

// A page of two inputs whose names and failure carry markup: one read (its
// timeline and findings shown, and where the page has them its span on the
// timeline of its channel) and one that could not be opened.
std::string HostilePage(const std::string& name, const kelvara_tool::PageParts& parts = {}) {
    std::vector<std::unique_ptr<kelvara_tool::InputReport>> reports;
    auto read = std::make_unique<kelvara_tool::InputReport>();
    read->name = name;
    read->ok = true;
    kelvara_tool::Summary summary(3.0);
    summary.Finish(name, kelvara_tool::ReadResult{}, std::nullopt, std::nullopt);
    read->summary = summary.Document();
    read->summary["channels"].push_back({{"channel", 1},
                                         {"frames", 1},
                                         {"first_time", "2024-05-10T12:00:00.000"},
                                         {"last_time", "2024-05-10T12:00:00.000"}});
    kelvara_tool::ReportFrame frame;
    frame.video = frame.key = true;
    frame.videoCodec = name;
    read->collector.Add(frame, {});
    reports.push_back(std::move(read));
    auto failed = std::make_unique<kelvara_tool::InputReport>();
    failed->name = name + "2";
    failed->failure = "cannot open: " + name;
    reports.push_back(std::move(failed));
    return kelvara_tool::RenderReportPage(reports, "", parts);
}

TEST(PageSafety, MarkupInNamesCodecsAndFailuresStaysText) {
    const std::string hostile = "<script>alert(1)</script>\"><img src=x onerror=alert(2)>'</style>\xE2\x80\xA8";
    for (const bool channelTimelines : {false, true}) {
        SCOPED_TRACE(channelTimelines ? "with the timelines by channel" : "without them");
        kelvara_tool::PageParts parts;
        parts.channelTimelines = channelTimelines;
        const std::string page = HostilePage(hostile, parts);
        // Exactly the page's own elements: its script, the timelines' data
        // and its style; nothing of the names.
        const size_t scripts = channelTimelines ? 3 : 2;
        EXPECT_EQ(CountOf(page, "<script"), scripts);
        EXPECT_EQ(CountOf(page, "</script"), scripts);
        EXPECT_EQ(CountOf(page, "<style"), 1u);
        EXPECT_EQ(CountOf(page, "</style"), 1u);
        EXPECT_EQ(page.find("<img"), std::string::npos);
        EXPECT_EQ(page.find("onerror=alert(2)>"), std::string::npos);
        // The name is there as text, in the overview link's attribute and
        // element.
        EXPECT_NE(page.find("title=\"&lt;script&gt;alert(1)&lt;/script&gt;&quot;&gt;&lt;img src=x onerror=alert(2)&gt;"
                            "&#39;&lt;/style&gt;"),
                  std::string::npos);
        // As many markup characters as the page of a plain name has.
        auto markup = [](const std::string& text) {
            size_t n = 0;
            for (char c : text) n += c == '<' || c == '>' || c == '"' || c == '\'';
            return n;
        };
        EXPECT_EQ(markup(page), markup(HostilePage("plain", parts)));
    }
}

TEST(PageSafety, PolicyComesFirstAndAllowsExactlyTheInlineStyleAndScript) {
    if (!kelvara_tool::DigestAvailable()) GTEST_SKIP() << "this build has no digest library to name the script by";
    const std::string page = HostilePage("camera.dav");
    const size_t policy = page.find("<meta http-equiv=\"Content-Security-Policy\" content=\"");
    ASSERT_NE(policy, std::string::npos);
    EXPECT_LT(policy, page.find("<style>"));
    EXPECT_LT(policy, page.find("<title>"));
    const std::string content = Inside(page, "Content-Security-Policy\" content=\"", "\"");
    EXPECT_EQ(content, kelvara_tool::ReportPolicy());
    EXPECT_EQ(content.rfind("default-src 'none'; ", 0), 0u) << content;
    // The hashes are those of what the page carries, between the tags.
    const std::string script = Inside(page, "<script>", "</script>");
    const std::string style = Inside(page, "<style>", "</style>");
    ASSERT_FALSE(script.empty());
    ASSERT_FALSE(style.empty());
    EXPECT_NE(content.find("script-src 'sha256-" + Sha256Base64(script) + "';"), std::string::npos) << content;
    EXPECT_NE(content.find("style-src 'sha256-" + Sha256Base64(style) + "';"), std::string::npos) << content;
    EXPECT_EQ(content.find("unsafe"), std::string::npos) << content;
}

}  // namespace
}  // namespace kelvara_tool_test
