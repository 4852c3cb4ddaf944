#include "ReportCommand.h"

#include <cstdio>
#include <memory>

#include "Commands.h"
#include "ModelAdapter.h"
#include "ReportPage.h"
#include "SafeOutput.h"

namespace kelvara_tool {

namespace {

// Reads one input into its report; a failure is kept in the report, with the
// reason, as well as said on standard error.
std::unique_ptr<InputReport> ReadForReport(const std::string& name, const ReportRequest& request) {
    auto report = std::make_unique<InputReport>();
    report->name = InputLabel(name);
    ModelAdapter adapter(request.jumpSeconds, report->collector);
    Recording recording;
    if (!ReadRecording(
            name, request.recording, [&adapter](const FrameFacts& f, int32_t) { adapter.Add(f); }, recording,
            report->failure)) {
        Tell(report->name, report->failure);
        return report;
    }
    adapter.Finish(name, recording, *report);
    TellHints(name, recording, nullptr);
    report->ok = true;
    return report;
}

}  // namespace

int RunReport(const ReportRequest& request) {
    const std::string refusal = CheckOutputs({request.output}, request.inputs);
    if (!refusal.empty()) {
        Tell(refusal);
        return kExitUsage;
    }
    OutputFile page;
    std::string error;
    if (!page.Open(request.output, error)) {
        Tell(request.output, error);
        return kExitFailure;
    }
    std::vector<std::unique_ptr<InputReport>> reports;
    bool failed = false;
    for (const std::string& name : request.inputs) {
        reports.push_back(ReadForReport(name, request));
        failed = failed || !reports.back()->ok;
    }
    const std::string text = RenderReportPage(reports);
    page.Write(text.data(), text.size());  // a failed write is told by Commit
    if (!page.Commit(error)) {
        Tell(page.Label(), error);
        return kExitFailure;
    }
    return failed ? kExitFailure : 0;
}

}  // namespace kelvara_tool
