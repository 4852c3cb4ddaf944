// What a parser knows of each frame beyond its record, and the events of a
// reading: where the frame's head lies in the caller's input, the head's own
// fields that the record has no room for, and why a dropped record was
// dropped. A parser tells them only to an observer that a reader attached;
// the exported handle attaches none, and then none of this is worked out.
#pragma once

#include <cstdint>
#include <vector>

#include "FrameInfo.h"
#include "VectorPaths.h"

namespace NAVO_STREAM {

// How a parser decides about a frame's end, chosen when it is built.
enum class ReadingMode : uint8_t {
    // Each frame as soon as its bytes are in hand: the tail is judged on
    // whatever follows it in the data in hand, as the exported handle does.
    kImmediate,
    // Every intact frame, the same in every chunking: a tail decision waits
    // until the bytes behind the frame are in hand or the input has ended, a
    // frame whose own fields prove it whole is kept whatever follows it, and
    // a P or B frame behind a sequence gap is kept and marked.
    kComplete,
};

// Why a dropped record was dropped, as the parser that decided it states it.
enum class DropReason : uint8_t {
    kNone,
    kChecksum,       // a head whose own checksum is wrong: nothing of it is known
    kSequenceBreak,  // a P or B frame behind a gap in its sequence
    kBadTail,        // no next head behind the frame, and nothing else proves it whole
    kTooLarge,       // too large to assemble
};

// "checksum", "sequence-break", "bad-tail", "too-large"; null for kNone.
constexpr const char* DropReasonName(DropReason reason) {
    switch (reason) {
        case DropReason::kChecksum: return "checksum";
        case DropReason::kSequenceBreak: return "sequence-break";
        case DropReason::kBadTail: return "bad-tail";
        case DropReason::kTooLarge: return "too-large";
        case DropReason::kNone: break;
    }
    return nullptr;
}

struct FrameDetail {
    // Of the head's first byte, in the offsets the caller gave its chunks.
    uint64_t offset = 0;
    // The head and its header, up to the extension area or the payload.
    uint32_t headerLength = 0;
    // The record's fields past the five that every frame sets that this frame
    // carries (RecordField bits); every other field holds an earlier frame's
    // value. 0 for a head whose own fields are not to be trusted.
    uint32_t fields = 0;
    DropReason dropReason = DropReason::kNone;
    // The camera (DHAV and JFAV header byte 6); formats without one leave it.
    bool hasChannel = false;
    uint8_t channel = 0;
    // The 16-bit millisecond counter of a DHAV or JFAV head, wrapping.
    bool hasCounter = false;
    uint16_t counter = 0;
    // The sequence number of a DHAV or JFAV video head.
    bool hasSequence = false;
    uint32_t sequence = 0;
    // A P or B frame kept behind a gap in its sequence: the frame it refers
    // to is missing (complete reading only).
    bool referenceMissing = false;
    // An AVI data chunk of size 0: a repeated frame, not a dropped one.
    bool emptyChunk = false;
    // A DHAV or JFAV frame whose own tail repeats its length: it proves
    // itself whole, whatever follows it.
    bool tailRepeatsLength = false;

    bool Dropped() const { return dropReason != DropReason::kNone; }
};

// One stream of an AVI file as its header describes it.
struct AviStreamFacts {
    uint32_t type = 0;  // "vids", "auds", ... as four characters, the first on top
    uint32_t handler = 0;
    // Video: the compression code of the picture format; audio: the format tag.
    uint32_t compression = 0;
    uint32_t rate = 0, scale = 0;  // rate / scale units a second
    uint32_t sampleSize = 0;
    uint32_t width = 0, height = 0, bitCount = 0;  // video
    uint32_t channels = 0, sampleRate = 0, bytesPerSecond = 0, blockAlign = 0, bitsPerSample = 0;  // audio
    // The format's bytes behind its fixed part: codec configuration.
    std::vector<uint8_t> extra;
};

// An AVI file's header as the reader walks it.
struct AviFileFacts {
    uint32_t microsPerFrame = 0;
    std::vector<AviStreamFacts> streams;  // in the header's order: stream 0 first
    bool hasMovi = false;
    uint64_t moviBegin = 0, moviEnd = 0;  // the list of data chunks, in the input's offsets
};

// What a reading tells beside the records, in stream order. A record and the
// bytes it points to are valid during the call only.
class ReadingObserver {
public:
    virtual ~ReadingObserver() = default;
    virtual void OnFrame(const H264_FRAME_INFO& record, const FrameDetail& detail) = 0;
    // Bytes hunted through without a head in them.
    virtual void OnBytesSkipped(uint64_t offset, uint64_t length) {
        (void)offset;
        (void)length;
    }
    // A chunk that holds no frame passed over whole (an AVI index or filler);
    // `id` its four characters, the first on top.
    virtual void OnChunkPassedOver(uint64_t offset, uint64_t length, uint32_t id) {
        (void)offset;
        (void)length;
        (void)id;
    }
    virtual void OnAviHeader(const AviFileFacts& header) { (void)header; }
    // The input ended inside a frame, or inside a head whose header was not
    // all there: its head's offset and the bytes of it that came.
    virtual void OnInputEndsInsideFrame(uint64_t offset, uint64_t bytes) {
        (void)offset;
        (void)bytes;
    }
};

// How a parser is built: the reading it does, whom it tells, and the vector
// paths its processor runs (asked by the parser when not known).
struct ReadingSetup {
    ReadingMode mode = ReadingMode::kImmediate;
    ReadingObserver* observer = nullptr;
    VectorSupport vectors;
};

}  // namespace NAVO_STREAM
