// `kelvara carve`: every surviving recording out of disk images or damaged
// media. Each image is opened read-only and scanned whole for frames of
// every format; the frames are joined into recordings, which are written
// into the output folder with a manifest of where each byte came from; each
// may also be converted at once, and the report page drawn over them all.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CarveOutput.h"
#include "ConvertModule.h"
#include "Messages.h"
#include "Platform.h"
#include "ReportPage.h"
#include "ReportReading.h"
#include "SafeOutput.h"
#include "Subcommand.h"

#ifndef KELVARA_VERSION
#define KELVARA_VERSION "unknown"
#endif

namespace kelvara_tool {

namespace {

struct Carve {
    std::vector<std::string> images;
    std::string folder;
    unsigned threads = 1;
    bool force = false;
    bool noProgress = false;
    bool noImageDigest = false;
    bool resume = false;
    std::string convertFormat;  // mkv, mp4 or mov; empty: no conversion
    bool report = false;
};

// The tool's converter turns each recording, once written, into the carve's
// chosen container. A build without FFmpeg's libraries says so once and
// writes the recordings only.
kelvara_carve::CarveConversion Conversion(const Carve& carve) {
    kelvara_carve::CarveConversion conversion;
    conversion.format = carve.convertFormat;
#ifdef KELVARA_CONVERT_BUILD_DIR
    const bool overwrite = carve.force || carve.resume;
    conversion.convert = [format = carve.convertFormat, overwrite](const std::string& recording,
                                                                   const std::string& converted) -> std::string {
        ConvertRequest request;
        request.inputs = {recording};
        request.output = converted;
        request.format = format;
        // The folder was allowed to be written when the carve began.
        request.force = overwrite;
        request.toolVersion = KELVARA_VERSION;
        const int status = RunConverterModule(request);
        if (status == kExitSuccess) return "";
        return "the converter could not convert it (exit status " + std::to_string(status) +
               "; its reason is on standard error)";
    };
#else
    const std::string reason = "this kelvara was built without FFmpeg's libraries";
    Tell("carve", reason + ": the recordings are written without conversion");
    conversion.convert = [reason](const std::string&, const std::string&) { return reason; };
#endif
    return conversion;
}

// The report page over every recording written into the folder as
// report.html: the recordings of each channel, from every image, on one
// timeline, then a section for each. A recording that cannot be read is on
// the page with its reason.
bool WriteReport(const std::vector<std::string>& files, const std::vector<std::string>& images,
                 const std::string& folder) {
    const std::string path = (std::filesystem::path(folder) / "report.html").string();
    std::string error = CheckOutputs({path}, images);
    OutputFile page;
    if (!error.empty() || !page.Open(path, error)) {
        Tell(path, error);
        return false;
    }
    std::vector<std::unique_ptr<InputReport>> reports;
    SharedOptions reading;
    for (const std::string& file : files) reports.push_back(ReadForReport(file, reading));
    PageParts parts;
    parts.channelTimelines = true;
    const std::string text = RenderReportPage(reports, KELVARA_VERSION, parts);
    page.Write(text.data(), text.size());  // a failed write is told by Commit
    if (!page.Commit(error)) {
        Tell(page.Label(), error);
        return false;
    }
    return true;
}

// The hidden file in the output folder that holds what the scan of one image
// has found so far; removed once the carve is written.
std::string StatePath(const std::string& folder, size_t imageIndex) {
    return (std::filesystem::path(folder) / (".kelvara-carve-" + std::to_string(imageIndex + 1) + ".state")).string();
}

std::string Megabytes(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1e6);
    return text;
}

int Run(const Carve& carve) {
    // Every image is opened before anything is written: one that cannot be
    // read is named, and the others are carved.
    std::vector<kelvara_carve::CarvedInput> inputs;
    bool failed = false;
    for (const std::string& path : carve.images) {
        kelvara_carve::CarvedInput input;
        input.path = path;
        std::string error;
        input.source = kelvara_carve::OpenImage(path, error);
        if (input.source == nullptr) {
            Tell(InputLabel(path), error);
            failed = true;
            continue;
        }
        inputs.push_back(std::move(input));
    }
    if (inputs.empty()) return kExitFailure;
    // A carve that goes on writes into the folder it began in.
    const std::string refusal = kelvara_carve::PrepareFolder(carve.folder, carve.force || carve.resume);
    if (!refusal.empty()) {
        Tell(refusal);
        return kExitFailure;
    }
    if (carve.resume) {
        bool begun = false;
        for (size_t i = 0; i < inputs.size(); ++i) begun = begun || std::filesystem::exists(StatePath(carve.folder, i));
        if (!begun) {
            Tell("no carve to resume in " + carve.folder);
            return kExitFailure;
        }
    }
    std::vector<std::unique_ptr<kelvara_carve::CarveState>> states;
    const bool progress = !carve.noProgress && StderrIsTerminal();
    for (auto input = inputs.begin(); input != inputs.end();) {
        kelvara_carve::CarveSettings settings;
        settings.threads = carve.threads;
        settings.digest = !carve.noImageDigest;
        // The sieve keeps the image's frames in the folder, not in memory.
        settings.spillFolder = carve.folder;
        const std::string& path = input->path;
        const uint64_t size = input->source->Size();
        const auto started = std::chrono::steady_clock::now();
        std::string error;
        // The findings go to a state in the folder as each range ends: they
        // are not held in memory, and --resume goes on from them.
        auto state = std::make_unique<kelvara_carve::CarveState>();
        const std::string statePath = StatePath(carve.folder, size_t(input - inputs.begin()));
        uint64_t resumedBytes = 0;
        bool ready;
        if (carve.resume && std::filesystem::exists(statePath)) {
            ready = state->Resume(statePath, size, settings.rangeLength, error);
            // The speed on the progress line is that of this run's scan; the
            // ranges are known only from a state that could be taken up.
            if (ready) {
                const auto plan = kelvara_carve::PlanRanges(size, settings.rangeLength);
                for (uint32_t r = 0; r < plan.size(); ++r)
                    if (state->Scanned(r)) resumedBytes += plan[r].length;
                Tell(InputLabel(path), "going on after " + std::to_string(state->ScannedCount()) + " of " +
                                           std::to_string(plan.size()) + " ranges scanned");
            }
        } else {
            settings.rangeLength = kelvara_carve::RangeLengthFor(size, settings);
            ready = state->Create(statePath, size, settings.rangeLength, error);
        }
        // Another carve writing into the folder owns it: nothing of this one
        // goes there, not even a manifest of the other images.
        if (!ready && state->HeldByAnother()) {
            Tell(InputLabel(path), error);
            return kExitFailure;
        }
        settings.state = state.get();
        if (progress)
            settings.progress = [&path, size, started, resumedBytes,
                                 digest = settings.digest](const kelvara_carve::CarveProgress& now) {
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                const uint64_t scannedNow = now.bytes - std::min(now.bytes, resumedBytes);
                std::fprintf(stderr, "\rkelvara: carving %s: %s of %s, %s/s, %llu frames in %llu pieces ", path.c_str(),
                             Megabytes(now.bytes).c_str(), Megabytes(size).c_str(),
                             Megabytes(seconds > 0 ? uint64_t(double(scannedNow) / seconds) : 0).c_str(),
                             static_cast<unsigned long long>(now.frames), static_cast<unsigned long long>(now.pieces));
                // The scan may end before the image's digest, which is read
                // in order.
                if (digest && now.bytes >= size && now.digested < size)
                    std::fprintf(stderr, "(SHA-256 at %s) ", Megabytes(now.digested).c_str());
                std::fflush(stderr);
            };
        const bool carved = ready && kelvara_carve::CarveImage(*input->source, settings, input->carved, error);
        if (progress && ready) std::fputc('\n', stderr);
        if (!carved) {
            Tell(InputLabel(path), error);
            failed = true;
            input = inputs.erase(input);
            continue;
        }
        states.push_back(std::move(state));
        ++input;
    }
    kelvara_carve::CarveTotals totals;
    std::string error;
    std::optional<kelvara_carve::CarveConversion> conversion;
    if (!carve.convertFormat.empty()) conversion = Conversion(carve);
    if (!kelvara_carve::WriteCarve(inputs, carve.folder, KELVARA_VERSION, totals, error,
                                   conversion ? &*conversion : nullptr)) {
        Tell(error);
        return kExitFailure;
    }
    if (carve.report && !WriteReport(totals.files, carve.images, carve.folder)) failed = true;
    for (auto& state : states) state->Remove();
    std::printf("%s (%s, %llu put together across blocks), %s, %s; manifest in %s\n",
                Counted(totals.recordings, "recording", "recordings").c_str(),
                Counted(totals.frames, "frame", "frames").c_str(), static_cast<unsigned long long>(totals.restored),
                Counted(totals.aviFiles, "AVI file", "AVI files").c_str(),
                Counted(totals.findings, "finding", "findings").c_str(), carve.folder.c_str());
    if (conversion)
        std::printf("%llu of %zu converted to %s\n", static_cast<unsigned long long>(totals.converted),
                    totals.files.size(), carve.convertFormat.c_str());
    if (totals.recordings == 0 && totals.aviFiles == 0) {
        Tell("no recording found in the images");
        return kExitFailure;
    }
    return failed ? kExitFailure : kExitSuccess;
}

RunSubcommand Declare(CLI::App& command) {
    auto carve = std::make_shared<Carve>();
    command.add_option("IMAGE", carve->images, "disk images, files or block devices (read only, never written)")
        ->required();
    command.add_option("-o,--output", carve->folder, "the folder the recordings and the manifest are written into")
        ->required();
    command
        .add_option("--threads", carve->threads,
                    "ranges of each image scanned at once, with the same result as one (default 1)")
        ->check(CLI::Range(1u, 256u));
    command.add_flag("--force", carve->force, "write into a folder that is not empty");
    command.add_flag("--no-image-digest", carve->noImageDigest,
                     "leave the images' SHA-256 out of the manifest (it is read beside the scan and bounds its "
                     "speed: for a second carve of an image already hashed)");
    command.add_flag("--resume", carve->resume,
                     "go on with a carve into the same folder that was stopped: the ranges it had scanned are not "
                     "scanned again");
    command
        .add_option("--convert", carve->convertFormat,
                    "also convert each recording at once, beside it under the same name (the manifest gives "
                    "each converted file and its SHA-256, or why it could not be converted)")
        ->check(CLI::IsMember({"mkv", "mp4", "mov"}));
    command.add_flag("--report", carve->report,
                     "write report.html into the folder: the report page over every recording recovered, those of "
                     "each channel on one timeline");
    command.add_flag("--no-progress", carve->noProgress, "no progress line on standard error");
    return [carve] { return Run(*carve); };
}

}  // namespace

const Subcommand kCarveCommand{"carve", "recover every recording from disk images or damaged media", Declare};

}  // namespace kelvara_tool
