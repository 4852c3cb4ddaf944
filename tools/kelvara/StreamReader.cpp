#include "StreamReader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/StreamTypeNames.h"

namespace kelvara_tool {

namespace {

// The library recognises a format only from evidence that lies wholly inside
// one chunk, and reads an AVI file's header from that same chunk. So while the
// format is unknown the tool offers windows of at least this size, whatever
// the chunk size, and starts the next window with the end of a window that was
// not recognised, so that a header cut by the window's end is seen whole.
constexpr size_t kDetectWindow = 64 * 1024;
constexpr size_t kDetectOverlap = 4 * 1024;

// The library keeps at most about 1.5 MB of a stream in hand, held bytes and
// the new chunk together; larger reads are fed in pieces of this size.
constexpr size_t kLargestFeed = 512 * 1024;

struct HandleCloser {
    void operator()(void* handle) const { STREAM_PARSER_Destroy(handle); }
};

class Progress {
public:
    Progress(bool enabled, std::optional<uint64_t> total) : enabled_(enabled && total && *total > 0), total_(total) {}
    ~Progress() {
        if (shown_) std::fprintf(stderr, "\r%60s\r", "");
    }
    void Update(uint64_t bytes, uint64_t frames) {
        if (!enabled_) return;
        const auto now = std::chrono::steady_clock::now();
        if (shown_ && now - last_ < std::chrono::milliseconds(200)) return;
        last_ = now;
        shown_ = true;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const double rate = seconds > 0 ? double(bytes) / 1e6 / seconds : 0.0;
        std::fprintf(stderr, "\r%3u%%  %7.1f MB/s  %llu frames", unsigned(bytes * 100 / *total_), rate,
                     static_cast<unsigned long long>(frames));
        std::fflush(stderr);
    }

private:
    bool enabled_;
    std::optional<uint64_t> total_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_;
};

class Session {
public:
    Session(void* handle, const ReadOptions& options, const RecordSink& sink, ReadResult& result)
        : handle_(handle), options_(options), sink_(sink), result_(result) {}

    // Feeds one chunk and takes its frames; false when the library did not
    // take the chunk.
    bool Feed(const FeedPosition& position) {
        const int32_t taken =
            STREAM_PARSER_InputData(handle_, const_cast<uint8_t*>(position.chunk), uint32_t(position.length));
        result_.streamType = STREAM_PARSER_GetStreamType(handle_);
        Drain(position);
        return taken == 0;
    }

private:
    void Drain(const FeedPosition& position) {
        for (;;) {
            const H264_FRAME_INFO* record =
                options_.keyFramesOnly ? STREAM_PARSER_GetNextKeyFrame(handle_) : STREAM_PARSER_GetNextFrame(handle_);
            if (record == nullptr) return;
            ++result_.records;
            sink_(*record, result_.streamType, position);
        }
    }

    void* handle_;
    const ReadOptions& options_;
    const RecordSink& sink_;
    ReadResult& result_;
};

// Feeds the input: while the format is unknown in windows that overlap, then
// in chunks; true once the format is known.
bool FeedInput(Input& input, size_t chunk, size_t window, bool known, Session& session, Progress& progress,
               ReadResult& result) {
    uint64_t at = 0;
    for (;;) {
        const size_t wanted = known ? std::min(chunk, kLargestFeed) : window;
        size_t got = 0;
        uint8_t* data = input.Bring(at, wanted, got);
        if (got == 0) break;
        const bool taken = session.Feed({data, got, at, input.InMemory()});
        result.bytesRead = std::max(result.bytesRead, at + got);
        progress.Update(result.bytesRead, result.records);
        if (!known) {
            known = taken;
            // A window that was not recognised gives its end to the next one.
            if (!known && got == wanted) {
                at += got - std::min(kDetectOverlap, window);
                continue;
            }
        }
        at += got;
        if (got < wanted) break;
    }
    return known;
}

}  // namespace

ReadResult ReadStream(Input& input, const ReadOptions& options, const RecordSink& sink, const EndSink& finish) {
    ReadResult result;
    std::unique_ptr<void, HandleCloser> handle(
        STREAM_PARSER_Create(options.startCode ? STREAM_TYPE_STARTCODE : STREAM_TYPE_AUTO, options.variant));
    if (!handle) {
        result.status = ReadStatus::NoMemory;
        return result;
    }
    result.streamType = STREAM_PARSER_GetStreamType(handle.get());
    const size_t chunk = std::max<size_t>(1, options.chunkSize);
    const size_t window = std::min(std::max(chunk, kDetectWindow), kLargestFeed);
    Session session(handle.get(), options, sink, result);
    bool known = false;
    {
        Progress progress(options.progress, input.Size());
        known = FeedInput(input, chunk, window, options.startCode, session, progress, result);
    }
    if (finish) finish(input.InMemory(), result);
    if (input.Failed())
        result.status = ReadStatus::ReadError;
    else if (result.bytesRead == 0)
        result.status = ReadStatus::Empty;
    else if (!known || (options.startCode && result.records == 0))
        result.status = ReadStatus::NotRecognised;
    return result;
}

const char* StreamTypeName(int32_t streamType) { return NAVO_STREAM::StreamTypeName(streamType); }

}  // namespace kelvara_tool
