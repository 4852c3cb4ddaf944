// Prints Google Benchmark's usual lines and, at the end, one table per cache
// state in which every case stands beside its references of the same run:
// the copy into a buffer of the stream's size (with the target the case must
// reach), the copy into one reused buffer of the chunk's size, the head walk
// of the same stream and that walk with the frames across chunk ends gathered
// once (the floor behind the interface), and the bytes the parser copied per byte fed
// beside the least the interface allows.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace kelvara_bench {

struct CaseTarget {
    std::string name;                  // the benchmark's name
    std::string table;                 // the title of the table it is shown in
    std::string reference;             // the copy into a buffer of the stream's size
    double minimumRatio;               // against `reference`; 0: no target, shown for orientation
    std::string reusedReference = "";  // the copy into one reused buffer of the chunk's size
    std::string walkReference = "";    // the head walk of the same stream
    // The walk with every frame that runs across a chunk's end gathered once.
    std::string gatherReference = "";
    // Goals for work still to come: shown with whether they are reached,
    // never counted as missed targets. 0: none.
    double goalOverReused = 0;
    double goalOverWalk = 0;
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
        double copiedPerByte = -1;
        double minimumCopiedPerByte = -1;
        double nanosecondsPerIteration = 0;
        bool failed = false;
    };
    double RatioTo(const Measured& m, const std::string& reference) const;
    void PrintCase(const CaseTarget& t, const Measured& m);

    std::vector<CaseTarget> targets;
    std::map<std::string, Measured> measured;
    bool allMet = true;
};

}  // namespace kelvara_bench
