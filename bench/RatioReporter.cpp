/*
 * Benchmark results are gathered while the suite runs and judged once it has ended. ReportRuns
 * passes each batch on to the console and stores its figures in a map under the run's name;
 * Finalize then walks the targets in their given order and has PrintCase set each measured one
 * against its references. Those references are looked up in the same map, so a case can be judged
 * only after they too have been reported. The verdict starts as met, and a failed or missed case
 * turns it for good.
 */
#include "RatioReporter.h"

#include <cstdio>

namespace kelvara_bench {

namespace {

double CounterOr(const benchmark::BenchmarkReporter::Run& run, const char* name, double absent) {
    const auto it = run.counters.find(name);
    return it == run.counters.end() ? absent : it->second.value;
}

// A ratio, or "-" where it has no reference.
std::string Ratio(double ratio) {
    // RatioTo gives 0 when there is nothing to divide by, so 0 stands for "no reference" here.
    if (ratio <= 0) return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", ratio);
    return text;
}

// "r>=1.05 yes": the goal against the reused copy (r) or the walk (w), and
// whether this run reached it.
std::string Goal(char against, double goal, double ratio) {
    // The comparison uses the unrounded ratio: 1.049 against a goal of 1.05 gives "no", although
    // Ratio prints it as 1.05.
    if (goal <= 0) return "-";
    char text[24];
    std::snprintf(text, sizeof text, "%c>=%.2f %s", against, goal, ratio >= goal ? "yes" : "no");
    return text;
}

}  // namespace

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // With --benchmark_repetitions the table shows each case's median; the
        // other aggregates are left to the console lines.
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (run.run_type == Run::RT_Aggregate && !median) continue;
        Measured m;
        m.failed = run.error_occurred;
        // A missing byte rate becomes 0, which sends PrintCase to its time-per-operation line. The
        // counters below use -1 instead, because 0 is a real result for them.
        m.bytesPerSecond = CounterOr(run, "bytes_per_second", 0);
        m.allocationsPerFrame = CounterOr(run, "allocs_per_frame", -1);
        m.copiedPerByte = CounterOr(run, "copied_per_byte", -1);
        m.minimumCopiedPerByte = CounterOr(run, "minimum_copied_per_byte", -1);
        m.nanosecondsPerIteration = run.GetAdjustedRealTime();
        // Repetitions share their case's name; the median comes after them.
        measured[run.run_name.str()] = m;
    }
}

double RatioReporter::RatioTo(const Measured& m, const std::string& reference) const {
    const auto ref = measured.find(reference);
    // An unnamed, unmeasured or zero-rate reference yields 0, which also keeps the division below
    // from dividing by zero.
    if (reference.empty() || ref == measured.end() || ref->second.bytesPerSecond <= 0) return 0;
    return m.bytesPerSecond / ref->second.bytesPerSecond;
}

void RatioReporter::PrintCase(const CaseTarget& t, const Measured& m) {
    if (m.failed) {
        allMet = false;
        std::printf("%-42s %s\n", t.name.c_str(), "FAILED");
        return;
    }
    // Failure is tested first, so a failed run without a byte rate still counts against the
    // verdict.
    if (m.bytesPerSecond == 0) {
        // A case without bytes, such as handle creation: time per operation.
        std::printf("%-42s %.0f ns per operation\n", t.name.c_str(), m.nanosecondsPerIteration);
        return;
    }
    const double ratio = RatioTo(m, t.reference);
    const double overReused = RatioTo(m, t.reusedReference);
    const double overWalk = RatioTo(m, t.walkReference);
    const double overGather = RatioTo(m, t.gatherReference);
    // A case that reports no allocation counter holds -1 and passes; even 0.01 per frame misses.
    const bool allocationFree = m.allocationsPerFrame <= 0;
    // With a target of 0 only the allocations decide. With a target of 0.90, a missing reference
    // gives ratio 0 and so a miss.
    const bool met = allocationFree && (t.minimumRatio == 0 || ratio >= t.minimumRatio);
    if (!met) allMet = false;
    char target[16] = "-";
    if (t.minimumRatio > 0) std::snprintf(target, sizeof target, "%.2f", t.minimumRatio);
    char allocs[16] = "-";
    if (m.allocationsPerFrame >= 0) std::snprintf(allocs, sizeof allocs, "%.3g", m.allocationsPerFrame);
    char copied[16] = "-", minimum[16] = "-";
    if (m.copiedPerByte >= 0) std::snprintf(copied, sizeof copied, "%.3f", m.copiedPerByte);
    if (m.minimumCopiedPerByte >= 0) std::snprintf(minimum, sizeof minimum, "%.3f", m.minimumCopiedPerByte);
    // One goal fits the column, and the one over the reused copy goes first. Neither touches the
    // verdict.
    const std::string goal =
        t.goalOverReused > 0 ? Goal('r', t.goalOverReused, overReused) : Goal('w', t.goalOverWalk, overWalk);
    std::printf("%-42s %7.0f %6s %6s %6s %6s %6s %11s %6s %6s %6s  %s\n", t.name.c_str(), m.bytesPerSecond / 1e6,
                Ratio(ratio).c_str(), target, Ratio(overReused).c_str(), Ratio(overWalk).c_str(),
                Ratio(overGather).c_str(), goal.c_str(), copied, minimum, allocs,
                !met                 ? "MISSED"
                : t.minimumRatio > 0 ? "met"
                                     : "");
}

void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    std::string table;
    for (const CaseTarget& t : targets) {
        const auto own = measured.find(t.name);
        if (own == measured.end()) continue;
        // A heading is printed whenever the title changes, so targets of one table must stand next
        // to each other in the list.
        if (t.table != table) {
            table = t.table;
            std::printf("\n%s\n%-42s %7s %6s %6s %6s %6s %6s %11s %6s %6s %6s  %s\n", table.c_str(), "case", "MB/s",
                        "memcpy", "target", "reused", "walk", "floor", "goal", "copied", "min", "allocs", "verdict");
        }
        PrintCase(t, own->second);
    }
    std::printf("\n%s\n", allMet ? "Every target met." : "Some targets were missed.");
    std::fflush(stdout);
}

}  // namespace kelvara_bench
