/*
 * Walks the RIFF chunks at the start of an AVI file and collects the facts of the first video and
 * the first audio stream header. ReadAviHeaderFacts checks the RIFF head and starts the walk
 * behind it, and Chunks calls itself for nested lists. StreamHeader sets `current`, which tells
 * Chunks whether a following format chunk describes audio, so a format chunk counts only after its
 * stream's header.
 */
#include "AviHeaderFacts.h"

#include "core/ByteReader.h"
#include "formats/AviChunkIds.h"

namespace kelvara_tool {

using NAVO_STREAM::ReadBe32;
using NAVO_STREAM::ReadLe16;
using NAVO_STREAM::ReadLe32;

namespace {

bool Is(const uint8_t* p, uint32_t id) { return ReadBe32(p) == id; }

struct Walk {
    const uint8_t* data;
    size_t size;
    AviHeaderFacts facts;
    bool videoSeen = false, audioSeen = false;
    enum class Stream { None, Video, Audio } current = Stream::None;

    // The chunks of a list body [at, end); lists of the header are entered.
    void Chunks(uint64_t at, uint64_t end, int depth) {
        while (at + 8 <= end) {
            const uint8_t* chunk = data + at;
            const uint64_t length = ReadLe32(chunk + 4);
            const uint64_t body = at + 8;
            // A length that runs past this level is cut to its end, and the size checks below use
            // the cut value, so no field is read beyond the bytes at hand.
            const uint64_t bodyEnd = body + length <= end ? body + length : end;
            if (Is(chunk, NAVO_STREAM::kAviListId) && bodyEnd >= body + 4) {
                // The end of this list is taken from its declared length, not from bodyEnd, as the
                // data may go on past the bytes in memory.
                if (Is(chunk + 8, NAVO_STREAM::kAviMoviId)) {
                    // The header is over; the data chunks end with this list.
                    facts.moviEnd = body + length;
                    return;
                }
                // Skips the list's four-byte type; the depth limit bounds the recursion.
                if (depth < 4) Chunks(body + 4, bodyEnd, depth + 1);
                // A stream ends with its list, so a later format chunk must not be credited to it.
                current = Stream::None;
            } else if (Is(chunk, NAVO_STREAM::kAviStreamHeaderId) && bodyEnd - body >= 28) {
                StreamHeader(data + body);
            } else if (Is(chunk, NAVO_STREAM::kAviStreamFormatId) && current == Stream::Audio && bodyEnd - body >= 16) {
                const uint8_t* f = data + body;
                facts.audioFormatTag = ReadLe16(f);
                facts.audioChannels = ReadLe16(f + 2);
                facts.audioSampleRate = ReadLe32(f + 4);
                facts.audioBytesPerSecond = ReadLe32(f + 8);
                facts.audioBlockAlign = ReadLe16(f + 12);
                facts.audioBits = ReadLe16(f + 14);
                current = Stream::None;
            }
            // Chunks are padded to an even length: one at 12 with length 5 is followed by the next
            // at 26.
            at = body + length + (length & 1);
        }
    }

    void StreamHeader(const uint8_t* h) {
        // A second audio header leaves this at None, so its format chunk cannot overwrite the
        // first one's facts.
        current = Stream::None;
        if (Is(h, NAVO_STREAM::kAviVideoStreamId) && !videoSeen) {
            videoSeen = true;
            facts.videoHandler = ReadBe32(h + 4);
            facts.videoScale = ReadLe32(h + 20);
            facts.videoRate = ReadLe32(h + 24);
            current = Stream::Video;
        } else if (Is(h, NAVO_STREAM::kAviAudioStreamId) && !audioSeen) {
            audioSeen = true;
            current = Stream::Audio;
        }
    }
};

}  // namespace

std::optional<AviHeaderFacts> ReadAviHeaderFacts(const StreamBytes& bytes) {
    // The 12 bytes are the RIFF id, length and form type; the walk starts right behind them.
    if (bytes.begin != 0 || bytes.end < 12 || !Is(bytes.data, NAVO_STREAM::kRiffId)) return std::nullopt;
    Walk walk{bytes.data, size_t(bytes.end), {}};
    walk.Chunks(12, size_t(bytes.end), 0);
    if (!walk.videoSeen && !walk.audioSeen) return std::nullopt;
    return walk.facts;
}

}  // namespace kelvara_tool
