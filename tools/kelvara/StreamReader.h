// Drives the library as any host does: create a handle, feed the input chunk
// by chunk, and after every chunk take the finished frames until none is
// left.
#pragma once

#include <cstdint>
#include <functional>

#include "Input.h"
#include "KelvaraModule.h"

namespace kelvara_tool {

struct ReadOptions {
    size_t chunkSize = 64 * 1024;
    bool startCode = false;  // create the handle for the start-code format instead of detecting
    int32_t variant = 0;     // start-code variant handed to the library
    bool keyFramesOnly = false;
    bool progress = false;
};

enum class ReadStatus { Ok, Empty, NotRecognised, ReadError, NoMemory };

struct ReadResult {
    ReadStatus status = ReadStatus::Ok;
    int32_t streamType = STREAM_TYPE_AUTO;
    uint64_t bytesRead = 0;
    uint64_t records = 0;
};

// Where a record came out: the chunk just fed, its offset in the input, and
// all of the input that is in memory with it.
struct FeedPosition {
    const uint8_t* chunk;
    size_t length;
    uint64_t offset;
    StreamBytes inMemory;
};

// Called for every record in stream order, with the stream type in force when
// the record came out. The record and its bytes are valid during the call only.
using RecordSink = std::function<void(const H264_FRAME_INFO& record, int32_t streamType, const FeedPosition& position)>;
// Called once the input has ended, with its last bytes.
using EndSink = std::function<void(const StreamBytes& last, const ReadResult& result)>;

ReadResult ReadStream(Input& input, const ReadOptions& options, const RecordSink& sink, const EndSink& finish = {});

// "DHAV", "start-code" and so on, for a stream type code.
const char* StreamTypeName(int32_t streamType);

}  // namespace kelvara_tool
