// The complete reading of each parser, fed directly: the input is read once
// whole and once in the chunks its plan asks for, and both readings must tell
// the same frames, each record's bytes readable where they lie.
//
// Input layout: byte 0 chooses the parser (DHAV, JFAV, start-code variant 0
// or 1, AVI), byte 1 the length of the plan (1 to 16 chunk sizes), then the
// plan, then the stream.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzDriver.h"
#include "core/StreamParser.h"
#include "core/WorkBuffer.h"
#include "formats/AVIStream.h"
#include "formats/DhStdStream.h"
#include "formats/NewStream.h"
#include "formats/StdStream.h"

namespace {

using namespace NAVO_STREAM;

struct Told {
    uint64_t offset;
    DropReason reason;
    bool referenceMissing;
    uint32_t frameLen, dataLen;
    uint32_t payloadSum;
    bool operator==(const Told& o) const {
        return offset == o.offset && reason == o.reason && referenceMissing == o.referenceMissing &&
               frameLen == o.frameLen && dataLen == o.dataLen && payloadSum == o.payloadSum;
    }
};

class Collector final : public ReadingObserver {
public:
    explicit Collector(uint64_t streamSize) : size(streamSize) {}
    void OnFrame(const H264_FRAME_INFO& r, const FrameDetail& d) override {
        if (d.offset >= size) kelvara_fuzz::Fail("a frame beyond the input");
        uint32_t sum = 0;
        if (!d.Dropped()) {
            if (r.pData < r.pFrame || r.pData + r.nDataLen > r.pFrame + r.nFrameLen)
                kelvara_fuzz::Fail("a payload outside its frame");
            if (d.offset + r.nFrameLen > size) kelvara_fuzz::Fail("a kept frame beyond the input");
            // Every byte is read, so the sanitizer sees any that lies outside.
            for (uint32_t i = 0; i < r.nDataLen; ++i) sum = sum * 31 + r.pData[i];
        }
        told.push_back({d.offset, d.dropReason, d.referenceMissing, d.Dropped() ? 0 : r.nFrameLen,
                        d.Dropped() ? 0 : r.nDataLen, sum});
    }
    void OnInputEndsInsideFrame(uint64_t offset, uint64_t bytes) override {
        if (offset + bytes != size) kelvara_fuzz::Fail("a cut-off frame that does not reach the end");
    }
    std::vector<Told> told;

private:
    uint64_t size;
};

std::unique_ptr<StreamParser> MakeParser(uint8_t choice, uint8_t* work, const ReadingSetup& setup) {
    switch (choice % 5) {
        case 0: return std::make_unique<DhStdStream>(work, setup);
        case 1: return std::make_unique<StdStream>(work, setup);
        case 2: return std::make_unique<NewStream>(work, setup);
        case 3: {
            auto parser = std::make_unique<NewStream>(work, setup);
            parser->SetCodeVariant(1);
            return parser;
        }
        default: {
            AviDescription description;
            description.videoEncodeType = 2;
            return std::make_unique<AVIStream>(work, description, setup);
        }
    }
}

std::vector<Told> ReadAll(uint8_t choice, const uint8_t* stream, size_t size, const uint8_t* plan, size_t planLength) {
    static const std::unique_ptr<uint8_t[]> work(new uint8_t[kWorkBufferSize]);
    // The chunks are copies of their own, so that a read past one is caught.
    Collector collector(size);
    std::unique_ptr<StreamParser> parser = MakeParser(choice, work.get(), {ReadingMode::kComplete, &collector});
    size_t at = 0, step = 0;
    while (at < size) {
        const uint32_t want = planLength == 0 ? uint32_t(size) : kelvara_fuzz::kChunkSizes[plan[step++ % planLength] % 31];
        const size_t length = want < size - at ? want : size - at;
        std::vector<uint8_t> chunk(stream + at, stream + at + length);
        parser->InputDataAt(chunk.data(), uint32_t(length), at);
        at += length;
    }
    parser->EndOfInput();
    return collector.told;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t planLength = 1 + data[1] % 16;
    if (size < 2 + planLength) return 0;
    const uint8_t* stream = data + 2 + planLength;
    const size_t streamSize = size - 2 - planLength;
    // Beyond a frame too large to assemble the chunking decides by design.
    if (streamSize == 0 || streamSize >= kLargeFrameLimit) return 0;
    const std::vector<Told> whole = ReadAll(data[0], stream, streamSize, nullptr, 0);
    const std::vector<Told> chunked = ReadAll(data[0], stream, streamSize, data + 2, planLength);
    if (!(whole == chunked)) kelvara_fuzz::Fail("the chunking changed the complete reading");
    return 0;
}
