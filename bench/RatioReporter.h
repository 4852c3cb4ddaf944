// Prints Google Benchmark's usual lines and, at the end, every case beside
// its memcpy reference of the same run: MB/s of both, the ratio and the
// target it must reach.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace kelvara_bench {

struct CaseTarget {
    std::string name;       // the benchmark's name
    std::string reference;  // the memcpy case it is measured against
    double minimumRatio;    // 0: no target, shown for orientation
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::vector<CaseTarget> targets) : targets(std::move(targets)) {}
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;
    // False when a case missed its target, failed, or allocated per frame.
    bool AllTargetsMet() const { return allMet; }

private:
    struct Measured {
        double bytesPerSecond = 0;
        double allocationsPerFrame = -1;
        double nanosecondsPerIteration = 0;
        bool failed = false;
    };
    std::vector<CaseTarget> targets;
    std::map<std::string, Measured> measured;
    bool allMet = true;
};

}  // namespace kelvara_bench
