#include "AviFileHeader.h"

#include "../core/ByteReader.h"
#include "../formats/AviChunkIds.h"

namespace NAVO_STREAM {

namespace {

// A stream header holds its type, handler, flags, priority and language,
// initial frames, then scale and rate, and the sample size at 44.
constexpr uint32_t kStreamHeaderBytes = 48;
// The picture format's fixed part, and the audio format's with its count of
// extra bytes.
constexpr uint32_t kPictureFormatBytes = 40;
constexpr uint32_t kAudioFormatBytes = 18;
constexpr uint32_t kMainHeaderBytes = 4;
// Header lists nest a few levels deep at most.
constexpr int kMostDepth = 4;

class HeaderWalk {
public:
    HeaderWalk(const uint8_t* bytes, uint64_t at, AviFileFacts& out) : data(bytes), offset(at), facts(out) {}

    // The chunks of a list body [at, end).
    void Chunks(uint32_t at, uint32_t end, int depth) {
        while (end - at >= kRiffChunkHeaderLength) {
            const uint32_t id = ReadBe32(data + at);
            const uint32_t size = ReadLe32(data + at + 4);
            const uint32_t body = at + kRiffChunkHeaderLength;
            const uint32_t bodyEnd = size <= end - body ? body + size : end;
            if (id == kAviListId && bodyEnd - body >= 4) {
                if (ReadBe32(data + body) == kAviMoviId) {
                    // The header is over; the data chunks follow in this list.
                    facts.hasMovi = true;
                    facts.moviBegin = offset + body + 4;
                    facts.moviEnd = offset + body + uint64_t(size);
                    return;
                }
                if (depth < kMostDepth) Chunks(body + 4, bodyEnd, depth + 1);
                current = nullptr;
            } else if (id == kAviMainHeaderId && bodyEnd - body >= kMainHeaderBytes) {
                facts.microsPerFrame = ReadLe32(data + body);
            } else if (id == kAviStreamHeaderId && bodyEnd - body >= kStreamHeaderBytes) {
                StreamHeader(data + body);
            } else if (id == kAviStreamFormatId && current != nullptr) {
                StreamFormat(data + body, bodyEnd - body);
                current = nullptr;
            }
            // A chunk of odd size is followed by a pad byte.
            const uint64_t next = uint64_t(body) + size + (size & 1);
            if (next >= end) return;
            at = uint32_t(next);
        }
    }

private:
    void StreamHeader(const uint8_t* h) {
        facts.streams.emplace_back();
        current = &facts.streams.back();
        current->type = ReadBe32(h);
        current->handler = ReadBe32(h + 4);
        current->scale = ReadLe32(h + 20);
        current->rate = ReadLe32(h + 24);
        current->sampleSize = ReadLe32(h + 44);
    }

    void StreamFormat(const uint8_t* f, uint32_t size) {
        if (current->type == kAviVideoStreamId && size >= kPictureFormatBytes) {
            const uint32_t formatSize = ReadLe32(f);
            current->width = ReadLe32(f + 4);
            current->height = ReadLe32(f + 8);
            current->bitCount = ReadLe16(f + 14);
            current->compression = ReadBe32(f + 16);
            // What the format holds behind its fixed part is the codec's
            // configuration.
            const uint32_t fixed = formatSize >= kPictureFormatBytes && formatSize <= size ? formatSize : size;
            current->extra.assign(f + fixed, f + size);
        } else if (current->type == kAviAudioStreamId && size >= kAudioFormatBytes - 2) {
            current->compression = ReadLe16(f);
            current->channels = ReadLe16(f + 2);
            current->sampleRate = ReadLe32(f + 4);
            current->bytesPerSecond = ReadLe32(f + 8);
            current->blockAlign = ReadLe16(f + 12);
            current->bitsPerSample = ReadLe16(f + 14);
            if (size >= kAudioFormatBytes) {
                const uint32_t extra = ReadLe16(f + 16);
                const uint32_t there = size - kAudioFormatBytes;
                current->extra.assign(f + kAudioFormatBytes, f + kAudioFormatBytes + (extra < there ? extra : there));
            }
        }
    }

    const uint8_t* data;
    uint64_t offset;
    AviFileFacts& facts;
    AviStreamFacts* current = nullptr;
};

}  // namespace

bool ReadAviFileFacts(const uint8_t* data, uint32_t length, uint64_t offset, AviFileFacts& facts) {
    facts = AviFileFacts{};
    if (length < 12 || ReadBe32(data) != kRiffId || ReadBe32(data + 8) != kAviFormId) return false;
    HeaderWalk(data, offset, facts).Chunks(12, length, 0);
    return true;
}

}  // namespace NAVO_STREAM
