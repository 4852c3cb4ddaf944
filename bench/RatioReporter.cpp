#include "RatioReporter.h"

#include <cstdio>

namespace kelvara_bench {

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        Measured m;
        m.failed = run.error_occurred;
        const auto rate = run.counters.find("bytes_per_second");
        if (rate != run.counters.end()) m.bytesPerSecond = rate->second.value;
        const auto allocs = run.counters.find("allocs_per_frame");
        if (allocs != run.counters.end()) m.allocationsPerFrame = allocs->second.value;
        m.nanosecondsPerIteration = run.GetAdjustedRealTime();
        measured[run.benchmark_name()] = m;
    }
}

void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    std::printf("\n%-44s %10s %10s %7s %7s %7s  %s\n", "case", "MB/s", "memcpy", "ratio", "target", "allocs",
                "verdict");
    for (const CaseTarget& t : targets) {
        const auto own = measured.find(t.name);
        const auto ref = measured.find(t.reference);
        if (own == measured.end()) continue;
        const Measured& m = own->second;
        if (m.failed) {
            allMet = false;
            std::printf("%-44s %10s %10s %7s %7s %7s  FAILED\n", t.name.c_str(), "-", "-", "-", "-", "-");
            continue;
        }
        if (m.bytesPerSecond == 0) {
            // A case without bytes, such as handle creation: time per operation.
            std::printf("%-44s %10s %10s %7s %7s %7s  %.0f ns per operation\n", t.name.c_str(), "-", "-", "-", "-",
                        "-", m.nanosecondsPerIteration);
            continue;
        }
        const double refRate = ref == measured.end() ? 0 : ref->second.bytesPerSecond;
        const double ratio = refRate > 0 ? m.bytesPerSecond / refRate : 0;
        const bool allocationFree = m.allocationsPerFrame <= 0;
        const bool met = !m.failed && allocationFree && (t.minimumRatio == 0 || ratio >= t.minimumRatio);
        if (!met) allMet = false;
        char target[16] = "-";
        if (t.minimumRatio > 0) std::snprintf(target, sizeof target, "%.2f", t.minimumRatio);
        char allocs[16] = "-";
        if (m.allocationsPerFrame >= 0) std::snprintf(allocs, sizeof allocs, "%.3g", m.allocationsPerFrame);
        std::printf("%-44s %10.0f %10.0f %7.2f %7s %7s  %s\n", t.name.c_str(), m.bytesPerSecond / 1e6, refRate / 1e6,
                    ratio, target, allocs, m.failed ? "FAILED" : !met ? "MISSED" : t.minimumRatio > 0 ? "met" : "");
    }
    std::printf("\n%s\n", allMet ? "Every target met." : "Some targets were missed.");
    std::fflush(stdout);
}

}  // namespace kelvara_bench
