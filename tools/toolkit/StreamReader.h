// Reads an input through the engine's frame reader: feeds it chunk by chunk,
// each chunk with its offset in the input, and passes on what the reader
// tells of every frame (its record and the parser's detail) and of the
// reading (an AVI file's header, an input that ends inside a frame).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "Input.h"
#include "api/FrameReader.h"

namespace kelvara_tool {

using NAVO_STREAM::AviFileFacts;
using NAVO_STREAM::AviStreamFacts;
using NAVO_STREAM::DropReason;
using NAVO_STREAM::FrameDetail;
using NAVO_STREAM::ReadingMode;

// The engine recognises a format only from evidence that lies wholly inside
// one chunk, and reads an AVI file's header from that same chunk. So while the
// format is unknown a reading offers windows of at least this size, whatever
// the chunk size, and starts the next window with the end of a window that was
// not recognised, so that a header cut by the window's end is seen whole.
constexpr size_t kDetectWindow = 64 * 1024;
constexpr size_t kDetectOverlap = 4 * 1024;

// The engine keeps at most about 1.5 MB of a stream in hand, held bytes and
// the new chunk together; larger reads are fed in pieces of this size.
constexpr size_t kLargestFeed = 512 * 1024;

struct ReadOptions {
    size_t chunkSize = 64 * 1024;
    // False where chunkSize is the default: a whole file in the complete
    // reading is then fed in the largest pieces the engine takes.
    bool chunkAskedFor = false;
    bool startCode = false;  // read the start-code format instead of detecting the format
    int32_t variant = 0;     // start-code variant handed to the engine
    // kComplete: every intact frame, the same in every chunking; kImmediate:
    // each frame decided as soon as its bytes are in hand, as the exported
    // handle reads.
    ReadingMode mode = ReadingMode::kComplete;
    bool keyFramesOnly = false;
    bool progress = false;
    // A file still being written: read on as it grows, until it has not
    // grown for this many seconds.
    std::optional<double> followIdleSeconds;
    // Reads only the bytes from `startOffset` on, at most `byteLimit` of
    // them (a glance at an input's first or last frames); offsets stay those
    // of the whole input.
    uint64_t startOffset = 0;
    std::optional<uint64_t> byteLimit;
};

// Refused: the sink turned the recording down once its format was known.
// The chunk size that `text` names: "64K" and "1M" count KiB and MiB, a
// plain number bytes, from 1 byte to 256M; false when it names none.
bool ParseChunkSize(const std::string& text, size_t& size);
// Why `text` names no chunk size, as the tool says it.
std::string ChunkSizeRefusal(const std::string& text);

enum class ReadStatus { Ok, Empty, NotRecognised, ReadError, NoMemory, Refused };

struct ReadResult {
    ReadStatus status = ReadStatus::Ok;
    int32_t streamType = STREAM_TYPE_AUTO;
    uint64_t bytesRead = 0;
    uint64_t records = 0;
};

// What a reading tells, in stream order. A record and its bytes are valid
// during the call only.
class ReadingSink {
public:
    virtual ~ReadingSink() = default;
    // The format was recognised (`streamType`), before anything else of the
    // stream is told; false turns the recording down: the reading stops and
    // nothing more is told.
    virtual bool OnFormatKnown(int32_t streamType) {
        (void)streamType;
        return true;
    }
    // `streamType` is that of the parser that made the record.
    virtual void OnFrame(const H264_FRAME_INFO& record, const FrameDetail& detail, int32_t streamType) = 0;
    // An AVI file's header, before its first frame.
    virtual void OnAviHeader(const AviFileFacts& header) { (void)header; }
    // The input ended inside a frame: its head's offset and the bytes of it
    // that came.
    virtual void OnInputEndsInsideFrame(uint64_t offset, uint64_t bytes) {
        (void)offset;
        (void)bytes;
    }
};

ReadResult ReadStream(Input& input, const ReadOptions& options, ReadingSink& sink);

// "DHAV", "start-code" and so on, for a stream type code.
const char* StreamTypeName(int32_t streamType);

}  // namespace kelvara_tool
