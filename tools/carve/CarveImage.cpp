#include "CarveImage.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "Sha256.h"

namespace kelvara_carve {

namespace {

constexpr size_t kDigestChunk = 1 << 20;

bool DigestImage(ImageSource& image, std::string& hex) {
    Sha256 digest;
    std::vector<uint8_t> chunk(kDigestChunk);
    std::vector<Stretch> unreadable;
    for (uint64_t at = 0; at < image.Size();) {
        const size_t length = size_t(std::min<uint64_t>(kDigestChunk, image.Size() - at));
        ReadSkippingBadSectors(image, at, chunk.data(), length, unreadable);
        digest.Update(chunk.data(), length);
        at += length;
    }
    hex = digest.FinishHex();
    return true;
}

uint64_t BytesHeld(const CarvedImage& carved) {
    std::vector<Fragment> held;
    for (const CarvedFrame& frame : carved.sieved.frames) held.push_back({frame.offset, frame.length});
    for (const AviFind& file : carved.sieved.aviFiles) held.push_back({file.offset, file.length});
    for (const CarvedRecording& recording : carved.joined.recordings)
        for (const RestoredFrame& restored : recording.restored) {
            held.push_back(restored.first);
            held.push_back(restored.rest);
        }
    std::sort(held.begin(), held.end(), [](const Fragment& a, const Fragment& b) { return a.offset < b.offset; });
    uint64_t total = 0, coveredEnd = 0;
    for (const Fragment& f : held) {
        const uint64_t from = std::max(f.offset, coveredEnd), to = f.offset + f.length;
        if (to > from) total += to - from;
        coveredEnd = std::max(coveredEnd, to);
    }
    return carved.size - std::min(total, carved.size);
}

}  // namespace

bool CarveImage(ImageSource& image, const CarveSettings& settings, CarvedImage& carved, std::string& error) {
    carved.size = image.Size();
    const uint64_t smallest = std::max<uint64_t>(1, settings.smallestRange);
    const uint64_t most = std::max<uint64_t>(1, (carved.size + smallest - 1) / smallest);
    const unsigned count = unsigned(std::min<uint64_t>(std::max(1u, settings.threads), most));
    const uint64_t step = (carved.size + count - 1) / count;

    std::vector<std::unique_ptr<ImageSource>> sources;
    for (unsigned i = 0; i <= count; ++i) {
        sources.push_back(image.Another(error));
        if (sources.back() == nullptr) return false;
    }
    std::vector<RangeFindings> ranges(count);
    std::vector<std::string> errors(count);
    std::vector<char> ok(count, 0);
    ScanProgress progress;
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < count; ++i) {
        const uint64_t begin = std::min(carved.size, step * i), end = std::min(carved.size, begin + step);
        threads.emplace_back([&, i, begin, end] {
            ok[i] = ScanRange(*sources[i], begin, end, progress, ranges[i], errors[i]);
        });
    }
    // The image's digest, read in order beside the scan.
    std::thread digest([&] {
        if (settings.digest) DigestImage(*sources[count], carved.sha256);
    });

    std::atomic<bool> done{false};
    std::thread waiter([&] {
        for (std::thread& t : threads) t.join();
        digest.join();
        done = true;
    });
    auto last = std::chrono::steady_clock::now();
    while (!done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto now = std::chrono::steady_clock::now();
        if (settings.progress && now - last >= std::chrono::seconds(1)) {
            last = now;
            settings.progress(progress.bytes.load(), progress.frames.load());
        }
    }
    waiter.join();
    for (unsigned i = 0; i < count; ++i)
        if (!ok[i]) {
            error = errors[i];
            return false;
        }
    if (settings.progress) settings.progress(progress.bytes.load(), progress.frames.load());

    carved.sieved = Sieve(ranges);
    carved.joined = JoinRecordings(carved.sieved, image);
    carved.bytesWithoutFrames = BytesHeld(carved);
    return true;
}

}  // namespace kelvara_carve
