// The carve's scan against a copy of the same bytes: an image of random
// bytes (what most of a disk holds) read in 1 MiB chunks into one reused
// buffer, then carved by one thread and by several. Ratios of one run,
// medians of repetitions; the image lies in memory, as a page-cached image
// file would.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "CarveImage.h"
#include "carve/CarveScenes.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename Run>
double SecondsOf(Run run, int repetitions) {
    std::vector<double> seconds;
    for (int i = 0; i < repetitions; ++i) {
        const auto begin = Clock::now();
        run();
        seconds.push_back(std::chrono::duration<double>(Clock::now() - begin).count());
    }
    return Median(seconds);
}

}  // namespace

int main(int argc, char** argv) {
    const size_t megabytes = argc > 1 ? size_t(std::atoi(argv[1])) : 256;
    const int repetitions = argc > 2 ? std::atoi(argv[2]) : 3;
    kelvara_test::SeededRandom random(7);
    const kelvara_test::Bytes image = kelvara_carve_test::FillerBytes(kelvara_carve_test::Filler::Random,
                                                                     megabytes << 20, random);
    std::vector<uint8_t> buffer(1 << 20);
    volatile uint8_t sink = 0;
    const double copy = SecondsOf(
        [&] {
            for (size_t at = 0; at < image.size(); at += buffer.size()) {
                std::memcpy(buffer.data(), image.data() + at, std::min(buffer.size(), image.size() - at));
                sink = sink + buffer[at % buffer.size()];
            }
        },
        repetitions);
    const double mb = double(image.size()) / 1e6;
    std::printf("image of random bytes: %zu MiB\ncopy in 1 MiB chunks: %.0f MB/s\n", megabytes, mb / copy);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    double one = 0;
    for (bool digest : {false, true})
    for (unsigned threads : {1u, 2u, 4u, std::min(8u, cores)}) {
        kelvara_carve_test::MemoryImage source(image);
        kelvara_carve::CarveSettings settings;
        settings.threads = threads;
        settings.digest = digest;
        if (threads == 1) std::printf("%s\n", digest ? "with the image's SHA-256:" : "the scan alone:");
        const double seconds = SecondsOf(
            [&] {
                kelvara_carve::CarvedImage carved;
                std::string error;
                kelvara_carve::CarveImage(source, settings, carved, error);
            },
            repetitions);
        if (threads == 1) one = seconds;
        std::printf("carve, %u thread%s: %.0f MB/s, %.2f of the copy, %.2f × one thread (%.2f of %u × one)\n", threads,
                    threads == 1 ? "" : "s", mb / seconds, copy / seconds, one / seconds, one / seconds / threads,
                    threads);
    }
    return 0;
}
