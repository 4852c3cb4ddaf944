#include "RangeScan.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "api/FrameReader.h"
#include "core/WorkBuffer.h"

namespace kelvara_carve {

using NAVO_STREAM::DropReason;
using NAVO_STREAM::FrameDetail;
using NAVO_STREAM::FrameReader;
using NAVO_STREAM::ReadingMode;

namespace {

constexpr size_t kChunkSize = 1 << 20;
// "RIFF", its size and "AVI ": what an AVI file begins with.
constexpr size_t kRiffHeadLength = 12;

// Keeps the frames of one parser that matter to a carve: whole frames, and
// heads with sound fields whose frame did not end where it said.
class FrameKeeper final : public NAVO_STREAM::ReadingObserver {
public:
    FrameKeeper(int32_t streamType, uint8_t variant, std::vector<CarvedFrame>& frames, ScanProgress& progress)
        : streamType_(streamType), variant_(variant), frames_(frames), progress_(progress) {}

    void OnFrame(const H264_FRAME_INFO& record, const FrameDetail& detail) override {
        // Only a head that checks itself says enough to be the first part of
        // a cut frame; start codes turn up in any bytes.
        // A self-checking frame counts as whole only where its own tail
        // repeats its length: in an image a head can follow a frame's end by
        // chance, where a block of another recording begins.
        const bool checksItself = streamType_ != STREAM_TYPE_STARTCODE;
        const bool unproven = checksItself && !detail.Dropped() && !detail.tailRepeatsLength;
        const bool cut = checksItself && detail.fields != 0 &&
                         (detail.dropReason == DropReason::kBadTail || unproven);
        if ((detail.Dropped() || unproven) && !cut) return;
        if (record.nFrameLen == 0) return;
        CarvedFrame frame;
        frame.offset = detail.offset;
        frame.length = record.nFrameLen;
        frame.streamType = int8_t(streamType_);
        frame.variant = variant_;
        frame.mediaType = uint8_t(record.nMediaType);
        frame.keyFrame = record.nMediaType == 1 && record.nFrameType == 0;
        // A start-code P or audio head carries no date of its own: the reader
        // stamps it with the last key head's, which in an image may be another
        // recording's, or none where a range begins after that head; only a
        // date the head itself holds is kept, so that ranges and threads give
        // the same times.
        const bool ownDate =
            checksItself || (record.nMediaType == 1 && (record.nFrameType == 0 || record.nFrameType == 3));
        if ((detail.fields & NAVO_STREAM::kFieldDate) && ownDate)
            frame.time = kelvara_tool::CivilFromFields(record.nYear, record.nMonth, record.nDay, record.nHour,
                                                       record.nMinute, record.nSecond);
        if (detail.fields & NAVO_STREAM::kFieldFrameRate)
            frame.frameRate = uint8_t(std::clamp<int64_t>(record.nFrameRate, 0, 255));
        frame.channel = detail.hasChannel ? detail.channel : 0;
        frame.hasSequence = detail.hasSequence;
        frame.sequence = detail.sequence;
        frame.cut = cut;
        frames_.push_back(frame);
        if (!cut) progress_.frames.fetch_add(1, std::memory_order_relaxed);
    }

private:
    int32_t streamType_;
    uint8_t variant_;
    std::vector<CarvedFrame>& frames_;
    ScanProgress& progress_;
};

struct Hunter {
    std::unique_ptr<FrameKeeper> keeper;
    std::unique_ptr<FrameReader> reader;
};

uint32_t ReadLe32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Notes every AVI file header in `window`, whose first byte lies at `at` in
// the image; heads that begin at or past `limit` are left to whoever reads
// on.
void FindAviHeads(const uint8_t* window, size_t length, uint64_t at, uint64_t limit, uint64_t imageSize,
                  std::vector<AviFind>& found) {
    if (length < kRiffHeadLength) return;
    const uint8_t* p = window;
    const uint8_t* const last = window + length - kRiffHeadLength;
    while (p <= last) {
        p = static_cast<const uint8_t*>(std::memchr(p, 'R', size_t(last - p) + 1));
        if (p == nullptr) return;
        const uint64_t offset = at + uint64_t(p - window);
        if (offset >= limit) return;
        if (std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "AVI ", 4) == 0) {
            AviFind file;
            file.offset = offset;
            const uint64_t stated = 8 + uint64_t(ReadLe32(p + 4));
            file.cutByImageEnd = stated > imageSize - offset;
            file.length = file.cutByImageEnd ? imageSize - offset : stated;
            found.push_back(file);
        }
        ++p;
    }
}

}  // namespace

uint64_t RangeReadsPast() { return NAVO_STREAM::kWorkBufferSize + (64u << 10); }

bool ScanRange(ImageSource& image, uint64_t begin, uint64_t end, ScanProgress& progress, RangeFindings& found,
               std::string& error) {
    const uint64_t size = image.Size();
    if (end > size) end = size;
    const uint64_t readEnd = size - end < RangeReadsPast() ? size : end + RangeReadsPast();

    // Every format that a carve recovers frames of, each hunted on its own
    // through every byte: the self-checking formats and both start-code
    // variants.
    struct Kind {
        int32_t streamType;
        uint8_t variant;
    };
    const Kind kinds[] = {{STREAM_TYPE_DHAV, 0}, {STREAM_TYPE_JFAV, 0}, {STREAM_TYPE_STARTCODE, 0},
                          {STREAM_TYPE_STARTCODE, 1}};
    std::vector<Hunter> hunters;
    for (const Kind& kind : kinds) {
        Hunter hunter;
        hunter.keeper = std::make_unique<FrameKeeper>(kind.streamType, kind.variant, found.frames, progress);
        hunter.reader = FrameReader::Create({kind.streamType, kind.variant, ReadingMode::kComplete}, *hunter.keeper);
        if (hunter.reader == nullptr) {
            error = "out of memory";
            return false;
        }
        hunters.push_back(std::move(hunter));
    }

    std::vector<uint8_t> chunk(kChunkSize);
    // The last bytes of the chunk before, for a RIFF head that straddles two.
    uint8_t seam[2 * kRiffHeadLength];
    size_t seamKept = 0;
    for (uint64_t at = begin; at < readEnd;) {
        const size_t length = size_t(readEnd - at < kChunkSize ? readEnd - at : kChunkSize);
        ReadSkippingBadSectors(image, at, chunk.data(), length, found.unreadable);
        // Every parser reads the same bytes. A DHAV or JFAV text frame's
        // reading writes a zero behind its text, inside that frame, where
        // what the other parsers find is the frame's payload and not kept.
        for (Hunter& hunter : hunters) hunter.reader->Feed(chunk.data(), uint32_t(length), at);
        if (seamKept > 0) {
            const size_t joined = length < kRiffHeadLength - 1 ? length : kRiffHeadLength - 1;
            std::memcpy(seam + seamKept, chunk.data(), joined);
            FindAviHeads(seam, seamKept + joined, at - seamKept, at < end ? at : end, size, found.aviFiles);
        }
        FindAviHeads(chunk.data(), length, at, end, size, found.aviFiles);
        seamKept = length < kRiffHeadLength - 1 ? length : kRiffHeadLength - 1;
        std::memcpy(seam, chunk.data() + length - seamKept, seamKept);
        // Only the range's own bytes count: those read past it are the next
        // range's.
        if (at < end) progress.bytes.fetch_add((at + length < end ? at + length : end) - at, std::memory_order_relaxed);
        at += length;
    }
    if (readEnd == size) {
        // Past the image's end the parsers read zeros, so that a frame the
        // end cuts off is told with its head's fields, as any frame that
        // does not end where its length says: its first part may be joined
        // to a rest found elsewhere.
        for (uint64_t past = 0; past < RangeReadsPast(); past += kChunkSize) {
            const size_t length = size_t(std::min<uint64_t>(kChunkSize, RangeReadsPast() - past));
            std::fill(chunk.begin(), chunk.end(), 0);
            for (Hunter& hunter : hunters) hunter.reader->Feed(chunk.data(), uint32_t(length), size + past);
        }
    }
    for (Hunter& hunter : hunters) hunter.reader->EndOfInput();

    // The frames whose heads lie past the range are the next range's.
    std::vector<CarvedFrame> own;
    own.reserve(found.frames.size());
    for (const CarvedFrame& frame : found.frames)
        if (frame.offset >= begin && frame.offset < end) own.push_back(frame);
    found.frames.swap(own);
    std::vector<Stretch> unreadable;
    for (const Stretch& stretch : found.unreadable)
        if (stretch.offset >= begin && stretch.offset < end) unreadable.push_back(stretch);
    found.unreadable.swap(unreadable);
    return true;
}

}  // namespace kelvara_carve
