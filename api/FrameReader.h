// The engine's reading interface inside the project: the same handle, probe,
// base loop and parsers as the exported functions, with everything a parser
// knows of each frame told to an observer beside the record. The tool, its
// converter and report, and the Python package read recordings through here;
// none of it is exported from the library, whose records do not change.
//
// A reading:
//   auto reader = FrameReader::Create({STREAM_TYPE_AUTO, 0, ReadingMode::kComplete}, observer);
//   for each chunk: reader->Feed(data, length, offsetOfData);   // OnFrame, events
//   reader->EndOfInput();                                       // what waited for more bytes
// Records and their bytes are valid during the observer's call only.
#pragma once

#include <cstdint>
#include <memory>

#include "../core/CodecNumbers.h"
#include "../core/FrameDetail.h"
#include "../core/FrameInfo.h"
#include "../formats/AviChunkIds.h"
#include "../formats/FrameKindFields.h"
#include "../formats/StreamTypeNames.h"

namespace NAVO_STREAM {

class H264StreamParser;

class FrameReader {
public:
    struct Options {
        // STREAM_TYPE_AUTO to detect the format; STREAM_TYPE_STARTCODE,
        // STREAM_TYPE_DHAV or STREAM_TYPE_JFAV to name it (no probe: the
        // parser hunts its heads through whatever bytes come).
        int32_t streamType = STREAM_TYPE_AUTO;
        int32_t variant = 0;
        ReadingMode mode = ReadingMode::kComplete;
        // The vector paths the processor runs, where the caller has asked it
        // already: a host that makes many readers asks once, as each asking
        // leaves a virtual machine's guest. Not known: the reader asks.
        VectorSupport vectors{};
    };

    // Null when memory runs out. `observer` must outlive the reader.
    static std::unique_ptr<FrameReader> Create(const Options& options, ReadingObserver& observer);
    ~FrameReader();
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    // Feeds `length` bytes that stand at `offset` in the caller's input; the
    // frames and events they finish reach the observer before it returns. As
    // through the exported handle, a DHAV or JFAV text frame gets a zero byte
    // written behind its text, into its own bytes.
    // Consecutive chunks are expected to follow each other in the input,
    // except that a chunk the reader did not take (no format recognised in it)
    // may be offered again in part. 0 when the chunk was taken, -1 when not
    // (nothing recognised, a bad argument, or memory ran out).
    int32_t Feed(uint8_t* data, uint32_t length, uint64_t offset);
    // The input has ended: frames that waited for the bytes behind them are
    // decided on what came, and a frame cut off by the end is told as such.
    void EndOfInput();

    // As the exported handle's reset: mode 2 changes nothing; mode 0 chooses
    // the format again (STREAM_TYPE_STARTCODE, or detection); any other mode
    // drops the held bytes and the frame being assembled. 0, or -1 where the
    // handle answers -1.
    int32_t Reset(int32_t mode, int32_t streamType);

    // The stream type in force; during the observer's calls, the type of the
    // parser that made the record.
    int32_t StreamType() const;

private:
    class Relay;
    FrameReader(std::unique_ptr<H264StreamParser> handle, std::unique_ptr<Relay> relay);

    std::unique_ptr<Relay> relay;
    std::unique_ptr<H264StreamParser> handle;
};

}  // namespace NAVO_STREAM
