#include "FrameReader.h"

#include "../detect/AviFileHeader.h"
#include "H264StreamParser.h"

namespace NAVO_STREAM {

// Passes the parsers' frames and events on in stream order, telling first
// the AVI header of a file whose parser has just been chosen, and as bytes
// skipped whatever lies between what was told (the chunks no format was
// recognised in, before a parser took one).
class FrameReader::Relay final : public ReadingObserver {
public:
    explicit Relay(ReadingObserver& target) : observer(target) {}

    void Attach(H264StreamParser* readerHandle) { handle = readerHandle; }

    void BeginChunk(uint8_t* data, uint32_t length, uint64_t offset) {
        chunk = data;
        chunkLength = length;
        chunkOffset = offset;
        if (offset + length > fedEnd) fedEnd = offset + length;
    }

    // Tells the AVI header once its parser serves the stream; a new parser
    // of another file tells its own.
    void NoteStreamType() {
        const int32_t type = handle->GetStreamType();
        if (type != toldType) headerTold = false;
        toldType = type;
        if (type != STREAM_TYPE_AVI || headerTold || chunk == nullptr) return;
        headerTold = true;
        const uint32_t at = handle->AviFileAt();
        AviFileFacts facts;
        if (at < chunkLength && ReadAviFileFacts(chunk + at, chunkLength - at, chunkOffset + at, facts))
            observer.OnAviHeader(facts);
    }

    void EndOfInput() { Before(fedEnd); }

    void OnFrame(const H264_FRAME_INFO& record, const FrameDetail& detail) override {
        Before(detail.offset);
        observer.OnFrame(record, detail);
        Cover(detail.offset + (detail.Dropped() ? detail.headerLength : record.nFrameLen));
    }
    void OnBytesSkipped(uint64_t offset, uint64_t length) override {
        NoteStreamType();
        FillGapTo(offset);
        AddSkipped(offset, length);
    }
    void OnChunkPassedOver(uint64_t offset, uint64_t length, uint32_t id) override {
        Before(offset);
        observer.OnChunkPassedOver(offset, length, id);
        Cover(offset + length);
    }
    void OnInputEndsInsideFrame(uint64_t offset, uint64_t bytes) override {
        Before(offset);
        observer.OnInputEndsInsideFrame(offset, bytes);
        Cover(offset + bytes);
    }

private:
    // Before anything else is told at `offset`: what lies untold before it
    // was skipped, and the skipped run so far is told first.
    void Before(uint64_t offset) {
        NoteStreamType();
        FillGapTo(offset);
        if (skippedLength > 0) observer.OnBytesSkipped(skippedFrom, skippedLength);
        skippedLength = 0;
    }

    void FillGapTo(uint64_t offset) {
        if (offset > coveredEnd) AddSkipped(coveredEnd, offset - coveredEnd);
    }

    // Runs that touch are told as one.
    void AddSkipped(uint64_t offset, uint64_t length) {
        if (skippedLength > 0 && skippedFrom + skippedLength == offset) {
            skippedLength += length;
        } else {
            if (skippedLength > 0) observer.OnBytesSkipped(skippedFrom, skippedLength);
            skippedFrom = offset;
            skippedLength = length;
        }
        Cover(offset + length);
    }

    void Cover(uint64_t end) {
        if (end > coveredEnd) coveredEnd = end;
    }

    ReadingObserver& observer;
    H264StreamParser* handle = nullptr;
    uint8_t* chunk = nullptr;
    uint32_t chunkLength = 0;
    uint64_t chunkOffset = 0;
    uint64_t fedEnd = 0;
    uint64_t coveredEnd = 0;
    uint64_t skippedFrom = 0, skippedLength = 0;
    int32_t toldType = STREAM_TYPE_AUTO;
    bool headerTold = false;
};

std::unique_ptr<FrameReader> FrameReader::Create(const Options& options, ReadingObserver& observer) {
    std::unique_ptr<Relay> relay(new (std::nothrow) Relay(observer));
    if (relay == nullptr) return nullptr;
    // DHAV and JFAV are named to the handle after it is built: the exported
    // handle takes no such request and detects them itself. The handle asks
    // the processor for its vector paths once, for every parser it installs,
    // unless the caller knows them.
    const bool namedAfter = options.streamType == STREAM_TYPE_DHAV || options.streamType == STREAM_TYPE_JFAV;
    const ReadingSetup setup{options.mode, relay.get(), options.vectors};
    std::unique_ptr<H264StreamParser> handle(
        H264StreamParser::Create(namedAfter ? STREAM_TYPE_AUTO : options.streamType, options.variant, setup));
    if (handle == nullptr) return nullptr;
    if (namedAfter && !handle->InstallNamedParser(options.streamType)) return nullptr;
    relay->Attach(handle.get());
    std::unique_ptr<FrameReader> reader(new (std::nothrow) FrameReader(std::move(handle), std::move(relay)));
    return reader;
}

FrameReader::FrameReader(std::unique_ptr<H264StreamParser> readerHandle, std::unique_ptr<Relay> readerRelay)
    : relay(std::move(readerRelay)), handle(std::move(readerHandle)) {}

FrameReader::~FrameReader() = default;

int32_t FrameReader::Feed(uint8_t* data, uint32_t length, uint64_t offset) {
    if (data == nullptr || length == 0) return -1;
    relay->BeginChunk(data, length, offset);
    int32_t taken;
    try {
        taken = handle->InputDataAt(data, length, offset);
    } catch (...) {
        // Memory ran out inside the handle; what it held is given up.
        handle->Reset(1, STREAM_TYPE_AUTO);
        taken = -1;
    }
    relay->NoteStreamType();
    return taken;
}

void FrameReader::EndOfInput() {
    relay->BeginChunk(nullptr, 0, 0);
    handle->EndOfInput();
    relay->EndOfInput();
}

int32_t FrameReader::Reset(int32_t mode, int32_t streamType) { return handle->Reset(mode, streamType); }

int32_t FrameReader::StreamType() const { return handle->GetStreamType(); }

}  // namespace NAVO_STREAM
