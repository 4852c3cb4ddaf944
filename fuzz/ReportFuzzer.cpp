// The report page over arbitrary bytes and an arbitrary file name: the
// recording read from memory into its summary and timeline, the page written
// with it and with a second input that failed with that name in its reason.
// Every text of the input is escaped for its place, so the page has exactly
// as many markup characters (< > " ') as the page of the same recording
// under a plain name.
//
// Input layout: byte 0 and 1 as every recording target reads them, byte 2 the
// length of the name (up to 63), the name, then the recording.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ModelAdapter.h"
#include "ReportPage.h"
#include "ToolInput.h"

namespace {

std::unique_ptr<kelvara_tool::InputReport> ReportOf(kelvara_fuzz::ToolInput& in, const std::string& name) {
    auto report = std::make_unique<kelvara_tool::InputReport>();
    report->name = name;
    kelvara_tool::ModelAdapter adapter(3.0, report->collector);
    kelvara_tool::Recording recording;
    if (!kelvara_fuzz::ReadToolInput(
            in, name, [&adapter](const kelvara_tool::FrameFacts& f, int32_t) { adapter.Add(f); }, recording,
            report->failure))
        return report;
    adapter.Finish(name, recording, *report);
    report->ok = true;
    return report;
}

std::string PageOf(kelvara_fuzz::ToolInput& in, const std::string& name) {
    std::vector<std::unique_ptr<kelvara_tool::InputReport>> reports;
    reports.push_back(ReportOf(in, name));
    auto failed = std::make_unique<kelvara_tool::InputReport>();
    failed->name = name + ".dav";
    failed->failure = "cannot open: " + name;
    reports.push_back(std::move(failed));
    return kelvara_tool::RenderReportPage(reports);
}

size_t Markup(const std::string& page) {
    return size_t(
        std::count_if(page.begin(), page.end(), [](char c) { return c == '<' || c == '>' || c == '"' || c == '\''; }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const size_t nameLength = std::min<size_t>(data[2] % 64, size - 3);
    const std::string name(reinterpret_cast<const char*>(data + 3), nameLength);
    std::vector<uint8_t> rest(data, data + 2);
    rest.insert(rest.end(), data + 3 + nameLength, data + size);
    kelvara_fuzz::ToolInput in;
    if (!kelvara_fuzz::TakeToolInput(rest.data(), rest.size(), in)) return 0;
    const std::string page = PageOf(in, name);
    if (Markup(page) != Markup(PageOf(in, "plain")))
        kelvara_fuzz::Fail("a text of the input put markup characters into the page");
    return 0;
}
