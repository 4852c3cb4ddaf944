// The carve's scan against a copy of the same bytes: an image of random
// bytes (what most of a disk holds) written to a file and read once, so
// that it lies in the page cache, then carved through the tool's own image
// reading by one thread and by several, with and without the image's
// SHA-256. The copy reads the same bytes from memory in 1 MiB chunks into
// one reused buffer. Ratios of one run, medians of repetitions.
//   kelvara_carve_bench [MiB] [repetitions] [image file]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "CarveHeads.h"
#include "CarveImage.h"
#include "support/SeededRandom.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The processor time of every thread of the process so far.
double ProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The median wall-clock seconds of a run; the median processor seconds in
// `processor` where given: with several threads, the work they did, which
// the wall clock hides where they wait for the memory or for the machine.
template <typename Run>
double SecondsOf(Run run, int repetitions, double* processor = nullptr) {
    std::vector<double> seconds, used;
    for (int i = 0; i < repetitions; ++i) {
        const double before = ProcessorSeconds();
        const auto begin = Clock::now();
        run();
        seconds.push_back(std::chrono::duration<double>(Clock::now() - begin).count());
        used.push_back(ProcessorSeconds() - before);
    }
    if (processor != nullptr) *processor = Median(used);
    return Median(seconds);
}

}  // namespace

int main(int argc, char** argv) {
    const size_t megabytes = argc > 1 ? size_t(std::atoi(argv[1])) : 256;
    const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const char* temporary = std::getenv("TMPDIR");
    const std::string path = argc > 3 ? argv[3] : std::string(temporary != nullptr ? temporary : "/tmp") + "/kelvara-carve-bench.img";

    std::vector<uint8_t> image(megabytes << 20);
    kelvara_test::SeededRandom random(7);
    for (size_t i = 0; i + 4 <= image.size(); i += 4) {
        const uint32_t word = random.Next();
        std::memcpy(image.data() + i, &word, 4);
    }
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr || std::fwrite(image.data(), 1, image.size(), out) != image.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 2;
    }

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
    std::printf("image of random bytes: %zu MiB in %s\ncopy in 1 MiB chunks: %.0f MB/s\n", megabytes, path.c_str(),
                mb / copy);

    std::string error;
    // The search that finds where a head of any format may begin, alone,
    // over the bytes in memory in the same chunks.
    const std::unique_ptr<kelvara_carve::CarveHeads> heads = kelvara_carve::MakeCarveHeads(error);
    kelvara_carve::HeadPlaces places;
    size_t found = 0;
    const double search = SecondsOf(
        [&] {
            for (size_t at = 0; at < image.size(); at += buffer.size()) {
                heads->candidates->Find(image.data() + at, std::min(buffer.size(), image.size() - at), 0,
                                        std::min(buffer.size(), image.size() - at), places);
                for (const auto& kind : places) found += kind.size();
            }
        },
        repetitions);
    std::printf("the search for heads of every format (in memory): %.0f MB/s, %.2f of the copy (%zu heads)\n",
                mb / search, copy / search, found / size_t(repetitions));

    std::unique_ptr<kelvara_carve::ImageSource> source = kelvara_carve::OpenImage(path, error);
    if (source == nullptr) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        return 2;
    }
    const double read = SecondsOf(
        [&] {
            std::vector<kelvara_carve::Stretch> unreadable;
            for (uint64_t at = 0; at < image.size(); at += buffer.size())
                kelvara_carve::ReadSkippingBadSectors(*source, at, buffer.data(),
                                                      size_t(std::min<uint64_t>(buffer.size(), image.size() - at)),
                                                      unreadable);
        },
        repetitions);
    std::printf("the image read in 1 MiB chunks (page cache): %.0f MB/s, %.2f of the copy\n", mb / read, copy / read);

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned most = std::min(8u, cores);
    // What the memory gives several threads: each copies its share of the
    // image in 1 MiB chunks into a buffer of its own.
    for (unsigned threads : {2u, most}) {
        double processor = 0;
        const double seconds = SecondsOf(
            [&] {
                std::vector<std::thread> copies;
                const size_t share = (image.size() / threads + buffer.size() - 1) / buffer.size() * buffer.size();
                for (unsigned t = 0; t < threads; ++t)
                    copies.emplace_back([&, t] {
                        std::vector<uint8_t> own(buffer.size());
                        for (size_t at = t * share; at < std::min(image.size(), (t + 1) * share); at += own.size())
                            std::memcpy(own.data(), image.data() + at, std::min(own.size(), image.size() - at));
                        sink = sink + own[t];
                    });
                for (std::thread& copying : copies) copying.join();
            },
            repetitions, &processor);
        std::printf("copy on %u threads: %.0f MB/s, %.2f x the copy; processor time %.0f ms a GB\n", threads,
                    mb / seconds, copy / seconds, processor / mb * 1e6);
    }

    // Each carve opens the image afresh, as the tool does.
    struct Row {
        const char* what;
        bool digest;
        std::vector<unsigned> threads;
    };
    const Row rows[] = {
        {"the scan alone (--no-image-digest)", false, {1u, 2u, 4u, most}},
        {"with the image's SHA-256", true, {1u, most}},
    };
    for (const Row& row : rows) {
        std::printf("%s:\n", row.what);
        double one = 0;
        for (unsigned threads : row.threads) {
            kelvara_carve::CarveSettings settings;
            settings.threads = threads;
            settings.digest = row.digest;
            double processor = 0;
            const double seconds = SecondsOf(
                [&] {
                    kelvara_carve::CarvedImage carved;
                    std::string failure;
                    const auto image = kelvara_carve::OpenImage(path, failure);
                    if (image == nullptr || !kelvara_carve::CarveImage(*image, settings, carved, failure))
                        std::fprintf(stderr, "carve: %s\n", failure.c_str());
                },
                repetitions, &processor);
            if (threads == 1) one = seconds;
            std::printf("  %u thread%s: %.0f MB/s, %.2f of the copy, %.2f x one thread (%.2f of %u x one); "
                        "processor time %.0f ms a GB\n",
                        threads, threads == 1 ? "" : "s", mb / seconds, copy / seconds, one / seconds,
                        one / seconds / threads, threads, processor / mb * 1e6);
        }
    }
    std::remove(path.c_str());
    return 0;
}
