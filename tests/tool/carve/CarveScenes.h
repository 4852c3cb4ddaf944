// Disk images for the carve tests, laid out as a recorder's medium looks
// after use: recordings written in blocks that lie anywhere, among bytes of
// other kinds (random bytes, zeros, pictures, text), some blocks overwritten.
// Each image knows which frames it still holds whole and where the frames cut
// by a block's end lie.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ImageSource.h"
#include "support/AvFrameBuilder.h"
#include "support/SeededRandom.h"

namespace kelvara_carve_test {

using kelvara_test::AvFrame;
using kelvara_test::Bytes;
using kelvara_test::SeededRandom;

constexpr uint32_t kSector = kelvara_carve::kSectorSize;

struct MadeFrame {
    size_t offset;  // in the recording's bytes
    size_t length;
    uint32_t sequence;
    bool video;
    Bytes payload;
};

struct MadeRecording {
    Bytes bytes;
    std::vector<MadeFrame> frames;
};

// `seconds` of one camera at 25 frames a second, a key frame each second and
// an audio frame behind every other video frame; payloads of random bytes.
inline MadeRecording MakeRecording(uint32_t magic, uint8_t channel, uint32_t firstSecond, uint32_t seconds,
                                   uint32_t firstSequence, uint64_t seed, uint32_t largestPayload = 6000,
                                   uint32_t smallestPayload = 300) {
    SeededRandom random(seed);
    MadeRecording made;
    uint32_t sequence = firstSequence;
    for (uint32_t s = 0; s < seconds; ++s) {
        const uint32_t second = firstSecond + s;
        const uint32_t date = kelvara_test::PackDate(2024, 5, 10, 12 + second / 3600, second / 60 % 60, second % 60);
        for (uint32_t n = 0; n < 25; ++n) {
            for (int audio = 0; audio < (n % 2 == 1 ? 2 : 1); ++audio) {
                AvFrame f;
                f.magic = magic;
                f.channel = channel;
                f.date = date;
                f.counter = uint16_t(second * 1000 + n * 40);
                f.recorderTail = true;
                const bool video = audio == 0;
                if (video) {
                    f.type = n == 0 ? 0xFD : 0xFC;
                    f.sequence = sequence++;
                    if (n == 0) f.extension = kelvara_test::PictureBlocks(0, 352, 288, 2, 25);
                } else {
                    f.type = 0xF0;
                    f.extension = kelvara_test::AudioExtension(1, 14, 0);
                }
                // Audio frames are no larger than the largest video payload, so
                // that a recording of tiny frames is dense in frames throughout.
                const uint32_t size =
                    video ? random.Between(smallestPayload, largestPayload) : std::min<uint32_t>(320, largestPayload);
                for (uint32_t i = 0; i < size; ++i) f.payload.push_back(uint8_t(random.Next()));
                const Bytes bytes = kelvara_test::AvFrameBytes(f);
                made.frames.push_back({made.bytes.size(), bytes.size(), f.sequence, video, f.payload});
                made.bytes.insert(made.bytes.end(), bytes.begin(), bytes.end());
            }
        }
    }
    return made;
}

enum class Filler { Random, Zeros, Text, Picture };

inline Bytes FillerBytes(Filler kind, size_t length, SeededRandom& random) {
    Bytes bytes(length);
    switch (kind) {
        case Filler::Random:
            for (uint8_t& b : bytes) b = uint8_t(random.Next());
            break;
        case Filler::Zeros:
            break;
        case Filler::Text: {
            static const char kWords[] = "the quick brown fox jumps over the lazy dog 0123456789\n";
            for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t(kWords[i % (sizeof kWords - 1)]);
            break;
        }
        case Filler::Picture:
            // A picture file's start and compressed-looking bytes.
            for (uint8_t& b : bytes) b = uint8_t(random.Next());
            if (length >= 4) std::memcpy(bytes.data(), "\xFF\xD8\xFF\xE0", 4);
            break;
    }
    return bytes;
}

// A block of a recording placed in an image.
struct Placed {
    int recording;
    size_t from, length;   // in the recording's bytes
    size_t at;             // in the image
    size_t overwrittenFrom = 0, overwrittenLength = 0;  // in the block
};

struct Scene {
    Bytes image;
    std::vector<MadeRecording> recordings;
    std::vector<Placed> blocks;

    // Whether [from, from + length) of a recording lies in the image as it
    // was written, inside one block.
    bool HeldWhole(int recording, size_t from, size_t length) const {
        for (const Placed& p : blocks) {
            if (p.recording != recording || from < p.from || from + length > p.from + p.length) continue;
            const size_t inBlock = from - p.from;
            const bool hit = p.overwrittenLength > 0 && inBlock < p.overwrittenFrom + p.overwrittenLength &&
                             inBlock + length > p.overwrittenFrom;
            return !hit;
        }
        return false;
    }
    // Whether the recording's bytes [from, from + length) lie intact in two
    // blocks, cut by the first one's end, and the second block also holds
    // the whole header of the frame behind them: the rest of a cut frame is
    // found by the frame it lies before; its own header lies whole in the
    // first.
    bool Restorable(int recording, size_t from, size_t length, size_t headerLength = 24) const {
        return HeldInTwo(recording, from, length) && HeldWhole(recording, from, headerLength) &&
               HeldWhole(recording, from + length, headerLength) &&
               HeldWhole(recording, from + length - 1, headerLength + 1);
    }
    // The bytes [from, from + length) of a recording as the image holds them
    // in the blocks they were written to (an overwrite may have changed
    // them); empty where a block of them is not in the image.
    Bytes AsInImage(int recording, size_t from, size_t length) const {
        Bytes bytes;
        for (size_t at = from; at < from + length;) {
            const Placed* holder = nullptr;
            for (const Placed& p : blocks)
                if (p.recording == recording && at >= p.from && at < p.from + p.length) holder = &p;
            if (holder == nullptr) return {};
            const size_t count = std::min(from + length, holder->from + holder->length) - at;
            const size_t in = holder->at + (at - holder->from);
            bytes.insert(bytes.end(), image.begin() + long(in), image.begin() + long(in + count));
            at += count;
        }
        return bytes;
    }
    bool HeldInTwo(int recording, size_t from, size_t length) const {
        for (const Placed& p : blocks)
            if (p.recording == recording && from >= p.from && from < p.from + p.length &&
                from + length > p.from + p.length) {
                const size_t cut = p.from + p.length;
                return HeldWhole(recording, from, cut - from) && HeldWhole(recording, cut, from + length - cut);
            }
        return false;
    }
};

// Cuts each recording into blocks of `blockSizes` (chosen at random, each a
// whole number of sectors), lays every block in a random order among filler
// of the given kinds, and overwrites `overwrite` of them in part.
inline Scene LayOut(std::vector<MadeRecording> recordings, uint64_t seed, std::vector<size_t> blockSizes,
                    std::vector<Filler> fillers, int overwrite = 0) {
    SeededRandom random(seed);
    Scene scene;
    scene.recordings = std::move(recordings);
    std::vector<Placed> blocks;
    for (int r = 0; r < int(scene.recordings.size()); ++r) {
        const size_t total = scene.recordings[size_t(r)].bytes.size();
        for (size_t from = 0; from < total;) {
            const size_t size = blockSizes[random.Next() % blockSizes.size()];
            const size_t length = std::min(size, total - from);
            blocks.push_back({r, from, length, 0});
            from += length;
        }
    }
    for (size_t i = blocks.size(); i > 1; --i) std::swap(blocks[i - 1], blocks[random.Next() % i]);
    for (int i = 0; i < overwrite && i < int(blocks.size()); ++i) {
        Placed& p = blocks[size_t(random.Next() % blocks.size())];
        p.overwrittenFrom = p.length / 4;
        p.overwrittenLength = std::max<size_t>(1, p.length / 3);
    }
    for (Placed& p : blocks) {
        const Filler kind = fillers[random.Next() % fillers.size()];
        const Bytes gap = FillerBytes(kind, kSector * random.Between(1, 24), random);
        scene.image.insert(scene.image.end(), gap.begin(), gap.end());
        p.at = scene.image.size();
        const Bytes& source = scene.recordings[size_t(p.recording)].bytes;
        scene.image.insert(scene.image.end(), source.begin() + long(p.from), source.begin() + long(p.from + p.length));
        if (p.overwrittenLength > 0) {
            const Bytes over = FillerBytes(Filler::Random, p.overwrittenLength, random);
            std::copy(over.begin(), over.end(), scene.image.begin() + long(p.at + p.overwrittenFrom));
        }
        // A block shorter than its sectors (a recording's last) is padded.
        scene.image.resize((scene.image.size() + kSector - 1) / kSector * kSector, 0);
    }
    const Bytes tail = FillerBytes(fillers[random.Next() % fillers.size()], kSector * 8, random);
    scene.image.insert(scene.image.end(), tail.begin(), tail.end());
    scene.blocks = std::move(blocks);
    return scene;
}

// An image in memory whose chosen sectors cannot be read.
class MemoryImage final : public kelvara_carve::ImageSource {
public:
    explicit MemoryImage(const Bytes& bytes, std::set<uint64_t> badSectors = {})
        : bytes_(bytes), bad_(std::move(badSectors)) {}
    uint64_t Size() const override { return bytes_.size(); }
    bool ReadAt(uint64_t offset, uint8_t* into, size_t length) override {
        // A source is asked only for bytes inside the image.
        if (offset + length > bytes_.size()) {
            ADD_FAILURE() << "a read of " << length << " bytes at " << offset << " past the image's end";
            return false;
        }
        for (uint64_t s = offset / kSector * kSector; s < offset + length; s += kSector)
            if (bad_.count(s) != 0) return false;
        std::memcpy(into, bytes_.data() + offset, length);
        return true;
    }
    std::unique_ptr<ImageSource> Another(std::string&) const override {
        return std::make_unique<MemoryImage>(bytes_, bad_);
    }

private:
    const Bytes& bytes_;
    std::set<uint64_t> bad_;
};

}  // namespace kelvara_carve_test
