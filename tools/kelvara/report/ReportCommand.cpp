/*
 * Turns a list of inputs into one report page. RunReport refuses an output that is also an input,
 * opens the temporary page, reads the inputs in order through ReadForReport, then renders and
 * commits. An input that fails stays in the list with its reason, so the page is still written and
 * the exit code carries the failure.
 */
#include "ReportCommand.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "Commands.h"
#include "Input.h"
#include "ModelAdapter.h"
#include "ReplacingFile.h"
#include "ReportPage.h"

namespace kelvara_tool {

namespace {

// Reads one input into its report; a failure is kept in the report, with the
// reason, as well as said on standard error.
std::unique_ptr<InputReport> ReadForReport(const std::string& name, const ReportRequest& request) {
    auto report = std::make_unique<InputReport>();
    report->name = name == "-" ? "standard input" : name;
    Input input;
    std::string error;
    if (!input.Open(name, error)) {
        report->failure = "cannot open: " + error;
    } else {
        // The adapter keeps a reference to report->collector, so the report has to outlive it and
        // stay at one address, which the heap allocation ensures.
        ModelAdapter adapter(request.jumpSeconds, input.Mapped(), report->collector);
        const ReadResult result = ReadStream(
            input, request.read,
            [&adapter](const H264_FRAME_INFO& record, int32_t streamType) { adapter.Add(record, streamType); });
        if (result.status == ReadStatus::Ok) {
            adapter.Finish(result, *report);
            report->ok = true;
            return report;
        }
        report->failure = ReadFailureText(result.status);
    }
    std::fprintf(stderr, "kelvara: %s: %s\n", report->name.c_str(), report->failure.c_str());
    return report;
}

bool NamesAnInput(const std::string& output, const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs) {
        std::error_code code;
        // Compares the files and not the spelling of the paths, so "a.264" and "./a.264" match.
        // With an error_code, an output that does not exist yet gives false instead of throwing.
        if (input != "-" && std::filesystem::equivalent(input, output, code)) return true;
    }
    return false;
}

}  // namespace

int RunReport(const ReportRequest& request) {
    if (NamesAnInput(request.output, request.inputs)) {
        std::fprintf(stderr, "kelvara: %s: the report would replace an input\n", request.output.c_str());
        return kExitFailure;
    }
    // Opened before the reading starts, so that an output that cannot be created is reported at
    // once.
    ReplacingFile page(request.output);
    std::string error;
    if (!page.Open(error)) {
        std::fprintf(stderr, "kelvara: %s: cannot write: %s\n", request.output.c_str(), error.c_str());
        return kExitFailure;
    }
    std::vector<std::unique_ptr<InputReport>> reports;
    bool failed = false;
    for (const std::string& name : request.inputs) {
        reports.push_back(ReadForReport(name, request));
        failed = failed || !reports.back()->ok;
    }
    if (!page.Commit(RenderReportPage(reports), error)) {
        std::fprintf(stderr, "kelvara: %s: cannot write: %s\n", request.output.c_str(), error.c_str());
        return kExitFailure;
    }
    return failed ? kExitFailure : 0;
}

}  // namespace kelvara_tool
