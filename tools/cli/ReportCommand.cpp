// `kelvara report`: one self-contained HTML page that shows the integrity of
// one or more recordings. Every input is reported; one that cannot be read
// is listed in the page with its reason and makes the exit status 1.
#include <memory>
#include <string>
#include <vector>

#include "Messages.h"
#include "ModelAdapter.h"
#include "ReportPage.h"
#include "SafeOutput.h"
#include "SharedOptions.h"
#include "Subcommand.h"

namespace kelvara_tool {

namespace {

struct Report {
    std::string output;  // "-" for standard output
    SharedOptions options;
};

// Reads one input into its report; a failure is kept in the report, with the
// reason, as well as said on standard error.
std::unique_ptr<InputReport> ReadForReport(const std::string& name, const SharedOptions& options) {
    auto report = std::make_unique<InputReport>();
    report->name = InputLabel(name);
    ModelAdapter adapter(options.jumpSeconds, report->collector);
    Recording recording;
    if (!ReadRecording(
            name, options.recording, [&adapter](const FrameFacts& f, int32_t) { adapter.Add(f); }, recording,
            report->failure)) {
        Tell(report->name, report->failure);
        return report;
    }
    adapter.Finish(name, recording, *report);
    TellHints(name, recording);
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
    for (const std::string& name : options.inputs) {
        reports.push_back(ReadForReport(name, options));
        failed = failed || !reports.back()->ok;
    }
    const std::string text = RenderReportPage(reports);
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
    report->options.AddJump(command);
    report->options.AddForce(command);
    report->options.AddReading(command);
    return ResolveThenRun(report, Run);
}

}  // namespace

const Subcommand kReportCommand{"report", "one HTML page showing the integrity of each input", Declare};

}  // namespace kelvara_tool
