#include "CarveImage.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "CarveHeads.h"
#include "Sha256.h"
#include "api/FrameReader.h"

namespace kelvara_carve {

namespace {

constexpr size_t kDigestChunk = 1 << 20;
constexpr uint64_t kRangesPerThread = 4;

// The frames are many and lie in the spill; their runs, in image order and
// each its frames back to back, hold the same bytes and are walked beside
// the few other stretches (AVI files, restored frames).
// False where the restored frames cannot be read back from their spill.
bool BytesWithoutFrames(const CarvedImage& carved, uint64_t& without) {
    std::vector<Fragment> others;
    for (const AviFind& file : carved.sieved.aviFiles) others.push_back({file.offset, file.length});
    const Spill<RestoredFrame>& restored = *carved.joined.restored;
    SpillReader<RestoredFrame> frames(restored, 0, restored.Count());
    for (const RestoredFrame* frame = frames.Next(); frame != nullptr; frame = frames.Next()) {
        others.push_back(frame->first);
        others.push_back(frame->rest);
    }
    if (frames.Failed()) return false;
    std::sort(others.begin(), others.end(), [](const Fragment& a, const Fragment& b) { return a.offset < b.offset; });
    const PagedList<FrameRun>& runs = carved.sieved.runs;
    uint64_t total = 0, coveredEnd = 0;
    size_t f = 0, o = 0;
    while (f < runs.size() || o < others.size()) {
        const bool runFirst = o == others.size() || (f < runs.size() && runs[f].begin <= others[o].offset);
        const Fragment next = runFirst ? Fragment{runs[f].begin, runs[f].end - runs[f].begin} : others[o];
        (runFirst ? f : o)++;
        const uint64_t from = std::max(next.offset, coveredEnd), to = next.offset + next.length;
        if (to > from) total += to - from;
        coveredEnd = std::max(coveredEnd, to);
    }
    without = carved.size - std::min(total, carved.size);
    return true;
}

}  // namespace

std::string DigestImage(ImageSource& image, std::atomic<uint64_t>* read, CarveState* state, uint64_t savedEvery) {
    Sha256 digest;
    uint64_t at = 0;
    std::string saved;
    // A saved digest that does not fit (Restore leaves the digest as it is)
    // is read again from the start.
    if (state != nullptr && state->SavedDigest(at, saved) && (at > image.Size() || !digest.Restore(saved))) at = 0;
    uint64_t lastSaved = at;
    std::vector<uint8_t> chunk(kDigestChunk);
    std::vector<Stretch> unreadable;
    while (at < image.Size()) {
        const size_t length = size_t(std::min<uint64_t>(kDigestChunk, image.Size() - at));
        ReadSkippingBadSectors(image, at, chunk.data(), length, unreadable);
        digest.Update(chunk.data(), length);
        at += length;
        if (read != nullptr) read->store(at, std::memory_order_relaxed);
        if (state != nullptr && savedEvery > 0 && at - lastSaved >= savedEvery && at < image.Size()) {
            // A digest not saved costs only its reading again.
            std::string ignored;
            state->SaveDigest(at, digest.Save(), ignored);
            lastSaved = at;
        }
    }
    return digest.FinishHex();
}

uint64_t RangeLengthFor(uint64_t size, const CarveSettings& settings) {
    if (settings.rangeLength > 0) return settings.rangeLength;
    const uint64_t smallest = std::max<uint64_t>(1, settings.smallestRange);
    const uint64_t largest = std::max(smallest, settings.largestRange);
    // A few ranges for each thread, so that a thread slowed by others on
    // the machine does not hold up the end while the rest wait.
    const uint64_t ranges = uint64_t(std::max(1u, settings.threads)) * kRangesPerThread;
    return std::clamp((size + ranges - 1) / ranges, smallest, largest);
}

std::vector<Stretch> PlanRanges(uint64_t size, uint64_t rangeLength) {
    std::vector<Stretch> ranges;
    if (rangeLength == 0) rangeLength = std::max<uint64_t>(size, 1);  // no length asked for: one range
    for (uint64_t at = 0; at < size; at += rangeLength) ranges.push_back({at, std::min(rangeLength, size - at)});
    if (ranges.empty()) ranges.push_back({0, 0});
    return ranges;
}

uint64_t PiecesIn(const RangeFindings& found) {
    std::vector<const CarvedFrame*> frames;
    for (const CarvedFrame& frame : found.frames)
        if (!frame.cut && frame.streamType != STREAM_TYPE_STARTCODE) frames.push_back(&frame);
    std::sort(frames.begin(), frames.end(),
              [](const CarvedFrame* a, const CarvedFrame* b) { return a->offset < b->offset; });
    uint64_t pieces = 0, coveredEnd = 0;
    std::set<uint8_t> channelsOfRun;
    for (const CarvedFrame* frame : frames) {
        if (frame->offset < coveredEnd) continue;  // a head inside a frame
        if (frame->offset != coveredEnd) channelsOfRun.clear();
        if (channelsOfRun.insert(frame->channel).second) ++pieces;
        coveredEnd = frame->End();
    }
    return pieces;
}

bool SieveAndJoin(const NextRange& next, ImageSource& image, const std::string& spillFolder, CarvedImage& carved,
                  std::string& error, size_t listMemory) {
    if (!Sieve(next, spillFolder, carved.sieved, error, listMemory) ||
        !JoinRecordings(carved.sieved, image, spillFolder, carved.joined, error, listMemory))
        return false;
    // The frames are in the recordings' fragments now.
    carved.sieved.frames.reset();
    if (!BytesWithoutFrames(carved, carved.bytesWithoutFrames)) {
        error = "cannot read the carve's restored frames back";
        return false;
    }
    return true;
}

NextRange RangesInTurn(std::vector<RangeFindings>& ranges) {
    return [&ranges, at = size_t(0)](RangeFindings& found, std::string&) mutable {
        if (at == ranges.size()) return false;
        found = std::move(ranges[at]);
        ranges[at++] = RangeFindings{};
        return true;
    };
}

bool CarveImage(ImageSource& image, const CarveSettings& settings, CarvedImage& carved, std::string& error) {
    carved.size = image.Size();
    const std::vector<Stretch> plan = PlanRanges(carved.size, RangeLengthFor(carved.size, settings));
    CarveState* const state = settings.state;
    const unsigned count = unsigned(std::min<uint64_t>(std::max(1u, settings.threads), plan.size()));
    const size_t partFrames = settings.framesOfAPart;

    std::vector<std::unique_ptr<ImageSource>> sources;
    for (unsigned i = 0; i <= count; ++i) {
        sources.push_back(image.Another(error));
        if (sources.back() == nullptr) return false;
    }
    // Without a state each range's findings stay here; with one, they go to
    // it as the range ends.
    std::vector<RangeFindings> ranges(state == nullptr ? plan.size() : 0);
    ScanProgress progress;
    std::atomic<uint64_t> pieces{0}, digested{0};
    std::atomic<uint32_t> nextRange{0};
    std::atomic<bool> failed{false};
    std::mutex errorLock;
    if (state != nullptr) {
        for (uint32_t r = 0; r < plan.size(); ++r)
            if (state->Scanned(r)) progress.bytes += plan[r].length;
        progress.frames += state->ScannedFrames();
        pieces += state->ScannedPieces();
    }

    // The heads searched for, told by the formats' parsers once for every
    // range: each parser asks the processor what it runs when it is made.
    const std::unique_ptr<CarveHeads> heads = MakeCarveHeads(error);
    if (heads == nullptr) return false;
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < count; ++i)
        threads.emplace_back([&, i] {
            for (uint32_t r = nextRange++; r < plan.size() && !failed; r = nextRange++) {
                if (state != nullptr && state->Scanned(r)) continue;
                std::string failure;
                // Without a state the parts of a range are gathered in
                // memory; with one, each goes to it as it ends.
                uint32_t part = 0;
                const FoundPart take = [&](RangeFindings& found, bool last, std::string& why) {
                    const uint64_t framesOfPart = uint64_t(std::count_if(found.frames.begin(), found.frames.end(),
                                                                         [](const CarvedFrame& f) { return !f.cut; }));
                    const uint64_t piecesOfPart = PiecesIn(found);
                    pieces += piecesOfPart;
                    if (state != nullptr) return state->Save({r, part++, last}, found, framesOfPart, piecesOfPart, why);
                    Gather(ranges[r], found);
                    return true;
                };
                if (!ScanRangeInParts(*sources[i], plan[r].offset, plan[r].offset + plan[r].length, progress, take,
                                      failure, ScanPace::kWhereHeadsMayBegin, heads.get(), partFrames)) {
                    std::lock_guard<std::mutex> hold(errorLock);
                    if (!failed.exchange(true)) error = failure;
                }
            }
        });
    // The image's digest, read in order beside the scan.
    std::thread digest([&] {
        if (settings.digest) carved.sha256 = DigestImage(*sources[count], &digested, state, settings.digestSavedEvery);
    });

    std::mutex doneLock;
    std::condition_variable doneSignal;
    bool done = false;
    std::thread waiter([&] {
        for (std::thread& t : threads) t.join();
        digest.join();
        std::lock_guard<std::mutex> hold(doneLock);
        done = true;
        doneSignal.notify_all();
    });
    auto report = [&] {
        if (settings.progress)
            settings.progress({progress.bytes.load(), progress.frames.load(), pieces.load(), digested.load()});
    };
    {
        // Woken as soon as the work ends (a carve of a small image is not
        // kept waiting), and otherwise once a second for the progress line.
        std::unique_lock<std::mutex> hold(doneLock);
        while (!doneSignal.wait_for(hold, std::chrono::seconds(1), [&] { return done; })) {
            hold.unlock();
            report();
            hold.lock();
        }
    }
    waiter.join();
    if (failed) return false;
    report();

    // The findings of one range at a time, in image order, from the state
    // where there is one.
    NextRange next = RangesInTurn(ranges);
    if (state != nullptr)
        next = [state, count = uint32_t(plan.size()), range = uint32_t(0), part = uint32_t(0)](
                   RangeFindings& found, std::string& failure) mutable {
            // A range that was not recorded has no parts: its first is not
            // found, and the carve fails.
            if (range < count && part > 0 && part == state->Parts(range)) {
                ++range;
                part = 0;
            }
            return range < count && state->Load(range, part++, found, failure);
        };
    return SieveAndJoin(next, image, settings.spillFolder, carved, error, settings.listMemory);
}

}  // namespace kelvara_carve
