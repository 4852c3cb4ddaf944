// Handles share nothing: eight threads, each with a handle of its own, parse
// the samples and generated streams at once and get exactly the frames one thread gets alone.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/PropertyKit.h"

using namespace kelvara_test;

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
// glibc guards its time-zone state inside mktime with a lock of its own that
// ThreadSanitizer cannot see, so the reload of that state on every call looks
// like a race between handles. Nothing of ours is involved.
extern "C" const char* __tsan_default_suppressions() { return "race:tzset_internal\n"; }
#endif
#endif

namespace {

struct Job {
    std::string name;
    Bytes stream;
    int32_t type;
    int32_t variant;
    std::function<std::vector<uint32_t>(const std::vector<KeptFrame>&)> fieldsSet;
};

std::vector<Job> Jobs() {
    std::vector<Job> jobs;
    uint32_t seed = 500;
    for (const FormatCase& format : PropertyFormats()) {
        RandomStreamShape shape;
        shape.frames = 60;
        // Through a handle created for the format and, where the format is
        // found by detection, through one that probes.
        jobs.push_back({format.name, format.make(++seed, shape).bytes, format.createType, format.variant,
                        format.fieldsSet});
    }
    for (Sample& sample : Samples())
        if (!sample.bytes.empty())
            jobs.push_back({sample.file, std::move(sample.bytes), sample.createType, sample.variant, sample.fieldsSet});
    return jobs;
}

std::vector<std::vector<KeptFrame>> ParseAll(const std::vector<Job>& jobs, const Cut& cut) {
    std::vector<std::vector<KeptFrame>> out;
    for (const Job& job : jobs) out.push_back(KeptOnly(ParseThroughHandle(job.stream, job.type, job.variant, cut)));
    return out;
}

}  // namespace

TEST(ThreadIndependence, EightHandlesOnEightThreadsGetTheFramesOfOne) {
    const std::vector<Job> jobs = Jobs();
    // The first chunk holds the evidence of the formats that are detected.
    const std::vector<Cut> cuts = {{"primes", 16384, {3, 5, 7, 11, 13, 509, 1021, 4093}}, {"4 KiB", 16384, {4096}}};
    std::vector<std::vector<std::vector<KeptFrame>>> alone;
    for (const Cut& cut : cuts) alone.push_back(ParseAll(jobs, cut));
    for (const std::vector<KeptFrame>& frames : alone[0]) ASSERT_FALSE(frames.empty());

    constexpr int kThreads = 8;
    std::vector<std::vector<std::vector<KeptFrame>>> results(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Start together, so the parses overlap.
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            results[size_t(t)] = ParseAll(jobs, cuts[size_t(t) % cuts.size()]);
        });
    for (std::thread& thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t) {
        const std::vector<std::vector<KeptFrame>>& expected = alone[size_t(t) % cuts.size()];
        for (size_t j = 0; j < jobs.size(); ++j)
            EXPECT_TRUE(SameFramesIn(expected[j], results[size_t(t)][j], jobs[j].fieldsSet(expected[j])))
                << "thread " << t << ", " << jobs[j].name;
    }
}
