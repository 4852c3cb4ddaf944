// `kelvara report`: one self-contained HTML page that shows the integrity of
// one or more recordings. Every input is reported; one that cannot be read
// is listed in the page with its reason and makes the exit status 1.
#include <memory>
#include <string>
#include <vector>

#include "Digest.h"
#include "JoinTelling.h"
#include "Messages.h"
#include "ModelAdapter.h"
#include "ReportPage.h"
#include "ReportReading.h"
#include "SafeOutput.h"
#include "SharedOptions.h"
#include "Subcommand.h"

#ifndef KELVARA_VERSION
#define KELVARA_VERSION "unknown"
#endif

namespace kelvara_tool {

namespace {

struct Report {
    std::string output;  // "-" for standard output
    bool join = false;
    SharedOptions options;
};

// Every input as one recording: one section, with the files listed in it.
std::unique_ptr<InputReport> ReadJoinedForReport(const SharedOptions& options, bool& failed) {
    auto report = std::make_unique<InputReport>();
    const RecordingOptions reading = ReadingForReport(options);
    const JoinPlan plan = PlanJoin(ExpandFolders(options.inputs), reading);
    failed = TellLeftOut(plan);
    ModelAdapter adapter(options.jumpSeconds, report->collector);
    std::optional<size_t> lastPart;
    const JoinedResult joined = ReadJoined(plan, reading, [&](const FrameFacts& f, int32_t, size_t part) {
        // Each file is marked on the timeline where its first frame lies.
        if (part != lastPart) report->collector.BeginFile(InputLabel(plan.order[part].name));
        lastPart = part;
        adapter.Add(f);
    });
    if (joined.Refused() || plan.order.empty()) {
        report->failure = plan.order.empty() ? "no input could be read" : joined.refusal;
        report->name = "the inputs";
        Tell(report->failure);
        failed = true;
        return report;
    }
    failed = TellFailedParts(joined) || failed;
    report->name = JoinedName(joined);
    adapter.Finish(report->name, joined.Read(), LastTail(joined), joined.parts.front().recording.aviHandler, *report);
    report->summary["files"] = PartsDocument(plan, joined, plan.order.front().timeBase);
    report->ok = true;
    return report;
}

int Run(const Report& request) {
    const SharedOptions& options = request.options;
    if (const int refused = RefuseOutputs({request.output}, options.inputs, options.force)) return refused;
    OutputFile page;
    std::string error;
    if (!page.Open(request.output, error)) {
        Tell(request.output, error);
        return kExitFailure;
    }
    std::vector<std::unique_ptr<InputReport>> reports;
    bool failed = false;
    if (request.join) reports.push_back(ReadJoinedForReport(options, failed));
    for (const std::string& name : request.join ? std::vector<std::string>() : options.inputs) {
        reports.push_back(ReadForReport(name, options));
        failed = failed || !reports.back()->ok;
    }
    const std::string text = RenderReportPage(reports, KELVARA_VERSION);
    page.Write(text.data(), text.size());  // a failed write is told by Commit
    if (!page.Commit(error)) {
        Tell(page.Label(), error);
        return kExitFailure;
    }
    return failed ? kExitFailure : kExitSuccess;
}

RunSubcommand Declare(CLI::App& command) {
    auto report = std::make_shared<Report>();
    report->options.AddInputs(command);
    command.add_option("-o,--output", report->output, "the page to write (- for standard output)")->required();
    command.add_flag("--join", report->join, kJoinHelp);
    report->options.AddJump(command);
    report->options.AddForce(command);
    report->options.AddReading(command);
    return ResolveThenRun(report, Run);
}

}  // namespace

const Subcommand kReportCommand{"report", "one HTML page showing the integrity of each input", Declare};

}  // namespace kelvara_tool
