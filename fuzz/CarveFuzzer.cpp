// The carve over arbitrary bytes taken as a disk image held in memory: the
// scan of its ranges, the sieve and the join, on one thread and on several.
// Byte 0 chooses the threads (bits 0-1: 2 or 3), the smallest range (bits
// 2-3), whether the recordings are written into a scratch folder (bit 4) and
// whether the carve on threads keeps its lists on a few pages, the rest
// paged out (bit 5); the rest is the image.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CarveImage.h"
#include "CarveOutput.h"
#include "FuzzDriver.h"

namespace {

using kelvara_carve::Fragment;
using kelvara_fuzz::Fail;

// Holds a view of bytes it does not own, so the block must outlive the source and each one made by
// Another. Those share the same bytes without a copy, and as nothing here changes after
// construction, several can read at once without a lock.
class MemoryImage final : public kelvara_carve::ImageSource {
public:
    MemoryImage(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, uint8_t* into, size_t length) override {
        // Subtracting from the size avoids offset + length, which could wrap. With 100 bytes, 10
        // at offset 90 pass and 11 fail; an empty read at offset 100 is allowed.
        if (offset > size_ || length > size_ - offset) Fail("a read outside the image");
        if (length > 0) std::memcpy(into, bytes_ + offset, length);
        return true;
    }
    std::unique_ptr<ImageSource> Another(std::string&) const override {
        return std::make_unique<MemoryImage>(bytes_, size_);
    }

private:
    const uint8_t* bytes_;
    size_t size_;
};

constexpr uint64_t kSmallestRanges[4] = {512, 1024, 4096, 16u << 20};

// The first test keeps the subtraction from going below zero. An empty fragment at the very end
// counts as inside, so callers that forbid empty ones test the length themselves.
bool Inside(const Fragment& f, uint64_t size) { return f.offset <= size && f.length <= size - f.offset; }

std::vector<Fragment> FragmentsOf(const kelvara_carve::JoinedImage& joined, const kelvara_carve::CarvedRecording& r) {
    std::vector<Fragment> fragments;
    if (!joined.FragmentsOf(r, fragments)) Fail("fragments that cannot be read back");
    return fragments;
}

// Checks what must hold for one carve by itself, whatever its thread count. Fragments are tested
// one at a time first, then gathered across all recordings for the overlap test.
void CheckRecordings(const kelvara_carve::CarvedImage& carved) {
    const uint64_t size = carved.size;
    // No byte of the image belongs to two recordings, nor twice to one.
    std::vector<Fragment> all;
    for (const kelvara_carve::CarvedRecording& r : carved.joined.recordings) {
        uint64_t sum = 0;
        const std::vector<Fragment> fragments = FragmentsOf(carved.joined, r);
        all.insert(all.end(), fragments.begin(), fragments.end());
        for (const Fragment& f : fragments) {
            if (f.length == 0) Fail("an empty fragment");
            if (!Inside(f, size)) Fail("a fragment outside the image");
            sum += f.length;
        }
        if (sum != r.bytes) Fail("a recording whose bytes are not the sum of its fragments");
        if (r.frames == 0) Fail("a recording without frames");
        std::vector<kelvara_carve::RestoredFrame> restoredFrames;
        if (!carved.joined.RestoredOf(r, restoredFrames)) Fail("restored frames that cannot be read back");
        // The two parts of a restored frame are tested for bounds and emptiness only; they do not
        // join the list that is tested for overlap.
        for (const kelvara_carve::RestoredFrame& restored : restoredFrames)
            if (!Inside(restored.first, size) || !Inside(restored.rest, size) || restored.first.length == 0 ||
                restored.rest.length == 0)
                Fail("a restored frame whose parts lie outside the image");
    }
    // Once sorted by offset, comparing neighbours is enough: if each fragment starts at or after
    // the end of the one before, no two can overlap. Fragments {0, 10} and {10, 5} touch and pass,
    // {0, 10} and {9, 5} fail. The sum cannot wrap, as each fragment was found inside the image
    // above.
    std::sort(all.begin(), all.end(), [](const Fragment& a, const Fragment& b) { return a.offset < b.offset; });
    for (size_t i = 1; i < all.size(); ++i)
        if (all[i].offset < all[i - 1].offset + all[i - 1].length) Fail("fragments that overlap");
    for (const kelvara_carve::AviFind& avi : carved.sieved.aviFiles)
        if (avi.offset > size || avi.length > size - avi.offset) Fail("an AVI file outside the image");
    if (carved.bytesWithoutFrames > size) Fail("more bytes without frames than the image holds");
}

// Recordings are compared by position, so the same ones in another order count as different.
// Findings are compared by number alone.
bool SameRecordings(const kelvara_carve::JoinedImage& a, const kelvara_carve::JoinedImage& b) {
    if (a.recordings.size() != b.recordings.size() || a.findings.size() != b.findings.size()) return false;
    for (size_t i = 0; i < a.recordings.size(); ++i) {
        const auto &x = a.recordings[i], &y = b.recordings[i];
        if (x.streamType != y.streamType || x.channel != y.channel || x.frames != y.frames || x.bytes != y.bytes ||
            x.firstTime != y.firstTime || x.lastTime != y.lastTime || x.fragments != y.fragments ||
            x.restored != y.restored)
            return false;
        // The loop below runs to the length of the first list and indexes both, so it relies on
        // the fragments fields having been found equal above.
        const std::vector<Fragment> fragmentsX = FragmentsOf(a, x), fragmentsY = FragmentsOf(b, y);
        for (size_t f = 0; f < fragmentsX.size(); ++f)
            if (fragmentsX[f].offset != fragmentsY[f].offset || fragmentsX[f].length != fragmentsY[f].length)
                return false;
    }
    return true;
}

// Returns false only when the carve reports failure, and then a reason is required. A carve that
// succeeds has passed CheckRecordings before the caller sees it. The image source ends with this
// call, so later reading of the bytes needs a new one.
bool Carve(const uint8_t* bytes, size_t size, unsigned threads, uint64_t smallestRange,
           kelvara_carve::CarvedImage& carved, size_t listMemory = 0) {
    MemoryImage image(bytes, size);
    kelvara_carve::CarveSettings settings;
    settings.threads = threads;
    settings.smallestRange = smallestRange;
    settings.listMemory = listMemory;
    settings.digest = false;
    std::string error;
    if (!kelvara_carve::CarveImage(image, settings, carved, error)) {
        if (error.empty()) Fail("a failed carve that gives no reason");
        return false;
    }
    if (carved.size != size) Fail("a carve of another size than the image");
    CheckRecordings(carved);
    return true;
}

// Takes the contents of carved by move, so the caller must be finished with it.
void WriteIntoScratch(const uint8_t* bytes, size_t size, kelvara_carve::CarvedImage& carved) {
    namespace fs = std::filesystem;
    // The process number keeps fuzzers running side by side out of each other's folder. Fail
    // aborts before the removal at the end, so a folder can be left behind; hence it is also
    // cleared before use.
    static const fs::path folder = fs::temp_directory_path() / ("kelvara-fuzz-carve-" + std::to_string(getpid()));
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    std::vector<kelvara_carve::CarvedInput> inputs(1);
    inputs[0].path = "image.bin";
    inputs[0].source = std::make_unique<MemoryImage>(bytes, size);
    inputs[0].carved = std::move(carved);
    const std::string refused = kelvara_carve::PrepareFolder(folder.string(), true);
    if (!refused.empty()) Fail("a scratch folder that cannot be prepared");
    kelvara_carve::CarveTotals totals;
    std::string error;
    if (!kelvara_carve::WriteCarve(inputs, folder.string(), "fuzz", totals, error) && error.empty())
        Fail("a failed write that gives no reason");
    // An upper bound, not an equality: each joined recording and each AVI file may count once at
    // most. The numbers come from inputs[0], since carved has been moved from.
    if (totals.recordings > inputs[0].carved.joined.recordings.size() + inputs[0].carved.sieved.aviFiles.size())
        Fail("more recordings written than were joined");
    fs::remove_all(folder, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    // The image in a block of exactly its size, so that a read past its end is caught.
    const size_t imageSize = size - 1;
    // An empty image still gets a one-byte block, but the carve is told its size is 0.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[imageSize == 0 ? 1 : imageSize]);
    if (imageSize > 0) std::memcpy(bytes.get(), data + 1, imageSize);
    // Bits 0-1 reduce to odd or even: 0 and 2 give two threads, 1 and 3 give three.
    const unsigned threads = 2 + (flags & 3) % 2;
    const uint64_t smallestRange = kSmallestRanges[flags >> 2 & 3];

    kelvara_carve::CarvedImage alone, shared;
    // The carve on one thread is the reference for the second. If either fails with a reason, the
    // input ends here with nothing to compare.
    if (!Carve(bytes.get(), imageSize, 1, smallestRange, alone)) return 0;
    // Bit 5 sets listMemory to 256 for this carve alone, so the comparison also shows that
    // limiting the lists changes no result.
    if (!Carve(bytes.get(), imageSize, threads, smallestRange, shared, flags & 0x20 ? 256 : 0)) return 0;
    if (!SameRecordings(alone.joined, shared.joined)) Fail("a carve on threads that differs from one on one thread");
    // Comes last because it empties shared, which the comparison above still needs.
    if (flags & 0x10) WriteIntoScratch(bytes.get(), imageSize, shared);
    return 0;
}
