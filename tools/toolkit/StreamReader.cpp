#include "StreamReader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

namespace kelvara_tool {

namespace {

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

// Passes the reader's frames and events on to the sink, leaving out what
// --keyframes does not show before it is described, and counts the records.
// The sink hears of the format before the first event of the stream; once it
// turns the recording down, nothing more reaches it.
class Relay final : public NAVO_STREAM::ReadingObserver {
public:
    Relay(const ReadOptions& options, ReadingSink& sink, ReadResult& result)
        : options_(options), sink_(sink), result_(result) {}

    void Attach(const NAVO_STREAM::FrameReader* reader) { reader_ = reader; }

    void OnFrame(const H264_FRAME_INFO& record, const FrameDetail& detail) override {
        // Key frames are the video records of frame type 0, dropped ones
        // included, by the record's own fields.
        if (options_.keyFramesOnly && !(record.nMediaType == FRAME_MEDIA_VIDEO && record.nFrameType == 0)) return;
        if (!FormatAccepted()) return;
        ++result_.records;
        sink_.OnFrame(record, detail, reader_->StreamType());
    }
    void OnAviHeader(const AviFileFacts& header) override {
        if (FormatAccepted()) sink_.OnAviHeader(header);
    }
    void OnInputEndsInsideFrame(uint64_t offset, uint64_t bytes) override {
        if (FormatAccepted()) sink_.OnInputEndsInsideFrame(offset, bytes);
    }

    // Tells the sink of the format the first time it is asked; false once
    // the sink has turned the recording down.
    bool FormatAccepted() {
        if (!told_) {
            told_ = true;
            accepted_ = sink_.OnFormatKnown(reader_->StreamType());
        }
        return accepted_;
    }
    bool Refused() const { return told_ && !accepted_; }

private:
    const ReadOptions& options_;
    ReadingSink& sink_;
    ReadResult& result_;
    const NAVO_STREAM::FrameReader* reader_ = nullptr;
    bool told_ = false, accepted_ = true;
};

static_assert(kLargestFeed <= Input::kLargestRequest, "a chunk is brought from the input at once");

// Feeds the input: while the format is unknown in windows that overlap, then
// in chunks; true once the format is known.
bool FeedInput(Input& input, const ReadOptions& options, size_t window, NAVO_STREAM::FrameReader& reader, Relay& relay,
               Progress& progress, ReadResult& result) {
    // Every chunking gives the same frames in the complete reading, and the
    // larger the chunks the fewer frames straddle two, each of which the
    // engine copies to put it together; a live input is fed as its bytes come.
    const bool wholeFile = input.Size().has_value() && options.mode == ReadingMode::kComplete;
    const size_t chunk = !options.chunkAskedFor && wholeFile ? kLargestFeed : std::max<size_t>(1, options.chunkSize);
    bool known = options.startCode;
    uint64_t at = options.startOffset;
    const uint64_t end = options.byteLimit ? options.startOffset + *options.byteLimit : UINT64_MAX;
    for (;;) {
        if (at >= end) break;
        const size_t wanted = size_t(std::min<uint64_t>(known ? std::min(chunk, kLargestFeed) : window, end - at));
        size_t got = 0;
        // Once the format is known the reading only goes on, and a chunk
        // may end where the bytes in hand do.
        uint8_t* data = known ? input.BringSome(at, wanted, got) : input.Bring(at, wanted, got);
        if (got == 0) break;
        const bool taken = reader.Feed(data, uint32_t(got), at) == 0;
        result.streamType = reader.StreamType();
        result.bytesRead = std::max(result.bytesRead, at + got);
        progress.Update(result.bytesRead, result.records);
        if (!known) {
            known = taken;
            // A format recognised in a window that finished no frame yet.
            if (known) relay.FormatAccepted();
            // A window that was not recognised gives its end to the next one.
            if (!known && got == wanted && wanted == window) {
                at += got - std::min(kDetectOverlap, window);
                continue;
            }
        }
        at += got;
        if ((!known && got < wanted) || relay.Refused()) break;
    }
    return known;
}

}  // namespace

ReadResult ReadStream(Input& input, const ReadOptions& options, ReadingSink& sink) {
    ReadResult result;
    Relay relay(options, sink, result);
    const NAVO_STREAM::FrameReader::Options readerOptions{options.startCode ? STREAM_TYPE_STARTCODE : STREAM_TYPE_AUTO,
                                                          options.variant, options.mode};
    const std::unique_ptr<NAVO_STREAM::FrameReader> reader = NAVO_STREAM::FrameReader::Create(readerOptions, relay);
    if (!reader) {
        result.status = ReadStatus::NoMemory;
        return result;
    }
    relay.Attach(reader.get());
    result.streamType = reader->StreamType();
    const size_t chunk = std::max<size_t>(1, options.chunkSize);
    const size_t window = std::min(std::max(chunk, kDetectWindow), kLargestFeed);
    bool known = false;
    {
        Progress progress(options.progress, input.Size());
        known = FeedInput(input, options, window, *reader, relay, progress, result);
    }
    // Frames that waited for the bytes behind them are decided now.
    if (!relay.Refused()) reader->EndOfInput();
    result.streamType = reader->StreamType();
    if (relay.Refused())
        result.status = ReadStatus::Refused;
    else if (input.Failed())
        result.status = ReadStatus::ReadError;
    else if (result.bytesRead == 0)
        result.status = ReadStatus::Empty;
    else if (!known || (options.startCode && result.records == 0))
        result.status = ReadStatus::NotRecognised;
    return result;
}

bool ParseChunkSize(const std::string& text, size_t& size) {
    if (text.empty()) return false;
    size_t digits = 0;
    unsigned long long value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        value = value * 10 + unsigned(text[digits] - '0');
        if (value > (1ull << 32)) return false;
        ++digits;
    }
    if (digits == 0) return false;
    const std::string suffix = text.substr(digits);
    if (suffix == "K" || suffix == "k")
        value <<= 10;
    else if (suffix == "M" || suffix == "m")
        value <<= 20;
    else if (!suffix.empty())
        return false;
    if (value == 0 || value > (256ull << 20)) return false;
    size = size_t(value);
    return true;
}

std::string ChunkSizeRefusal(const std::string& text) { return "'" + text + "' is not a size from 1 byte to 256M"; }

const char* StreamTypeName(int32_t streamType) { return NAVO_STREAM::StreamTypeName(streamType); }

}  // namespace kelvara_tool
