// Writes small AVI files from their fields: the header list with the main
// header and one video and one optional audio stream, the movi list of data
// chunks (each padded to an even size) and an optional index.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Bytes.h"

namespace kelvara_test {

// A four-character code; shorter text is padded with zero bytes.
inline void PutFourCc(Bytes& out, const std::string& code) {
    for (size_t i = 0; i < 4; ++i) out.push_back(i < code.size() ? uint8_t(code[i]) : 0);
}

// One chunk: id, 32-bit little-endian size, payload and a pad byte when the
// size is odd.
inline Bytes RiffChunk(const std::string& id, const Bytes& payload) {
    Bytes out;
    PutFourCc(out, id);
    PutLe32(out, uint32_t(payload.size()));
    Append(out, payload);
    if (payload.size() % 2 != 0) out.push_back(0);
    return out;
}

inline Bytes RiffList(const std::string& type, const Bytes& body) {
    Bytes payload;
    PutFourCc(payload, type);
    Append(payload, body);
    return RiffChunk("LIST", payload);
}

struct AviFile {
    uint32_t microsPerFrame = 40000;
    uint32_t width = 704;
    uint32_t height = 576;
    std::string videoHandler = "H264";
    bool withAudio = true;
    std::string audioHandler = "G711";
    uint16_t channels = 1;
    uint32_t sampleRate = 8000;
    uint16_t blockAlign = 1;
    // The movi list's chunks in order: id and payload.
    std::vector<std::pair<std::string, Bytes>> chunks;
    bool withIndex = true;
};

inline Bytes MainHeader(const AviFile& f) {
    Bytes h;
    PutLe32(h, f.microsPerFrame);
    PutLe32(h, 0);  // max bytes per second
    PutLe32(h, 0);  // padding granularity
    PutLe32(h, 0x10);  // flags: has index
    PutLe32(h, uint32_t(f.chunks.size()));
    PutLe32(h, 0);
    PutLe32(h, f.withAudio ? 2 : 1);
    PutLe32(h, 0);
    PutLe32(h, f.width);
    PutLe32(h, f.height);
    for (int i = 0; i < 4; ++i) PutLe32(h, 0);
    return RiffChunk("avih", h);
}

inline Bytes StreamHeader(const std::string& type, const std::string& handler, uint32_t scale, uint32_t rate) {
    Bytes h;
    PutFourCc(h, type);
    PutFourCc(h, handler);
    PutLe32(h, 0);  // flags
    PutLe32(h, 0);  // priority, language
    PutLe32(h, 0);  // initial frames
    PutLe32(h, scale);
    PutLe32(h, rate);
    for (int i = 0; i < 5; ++i) PutLe32(h, 0);  // start, length, buffer, quality, sample size
    for (int i = 0; i < 4; ++i) PutLe16(h, 0);  // frame rectangle
    return RiffChunk("strh", h);
}

inline Bytes VideoFormat(const AviFile& f) {
    Bytes b;
    PutLe32(b, 40);
    PutLe32(b, f.width);
    PutLe32(b, f.height);
    PutLe16(b, 1);
    PutLe16(b, 24);
    PutFourCc(b, f.videoHandler);
    for (int i = 0; i < 5; ++i) PutLe32(b, 0);
    return RiffChunk("strf", b);
}

inline Bytes AudioFormat(const AviFile& f) {
    Bytes w;
    PutLe16(w, 7);  // mu-law
    PutLe16(w, f.channels);
    PutLe32(w, f.sampleRate);
    PutLe32(w, f.sampleRate * f.blockAlign);
    PutLe16(w, f.blockAlign);
    PutLe16(w, 8);
    PutLe16(w, 0);
    return RiffChunk("strf", w);
}

inline Bytes AviHeaderList(const AviFile& f) {
    Bytes body = MainHeader(f);
    Bytes video = StreamHeader("vids", f.videoHandler, f.microsPerFrame, 1000000);
    Append(video, VideoFormat(f));
    Append(body, RiffList("strl", video));
    if (f.withAudio) {
        Bytes audio = StreamHeader("auds", f.audioHandler, 1, f.sampleRate);
        Append(audio, AudioFormat(f));
        Append(body, RiffList("strl", audio));
    }
    return RiffList("hdrl", body);
}

// An index entry per data chunk: id, flags (0x10 for video key frames and
// audio), offset from the movi list's type and size.
inline Bytes IndexChunk(const AviFile& f) {
    Bytes entries;
    uint32_t offset = 4;
    for (const auto& [id, payload] : f.chunks) {
        PutFourCc(entries, id);
        PutLe32(entries, id == "01wb" ? 0x10 : 0);
        PutLe32(entries, offset);
        PutLe32(entries, uint32_t(payload.size()));
        offset += uint32_t(8 + payload.size() + payload.size() % 2);
    }
    return RiffChunk("idx1", entries);
}

inline Bytes BuildAvi(const AviFile& f) {
    Bytes body;
    PutFourCc(body, "AVI ");
    Append(body, AviHeaderList(f));
    Bytes movi;
    for (const auto& [id, payload] : f.chunks) Append(movi, RiffChunk(id, payload));
    Append(body, RiffList("movi", movi));
    if (f.withIndex) Append(body, IndexChunk(f));
    return RiffChunk("RIFF", body);
}

// Video payloads as an encoder writes them: a key frame opens with a
// parameter set, a P frame with a slice.
inline Bytes H264KeyPayload(uint32_t size, uint32_t seed) {
    Bytes out = {0, 0, 0, 1, 0x67};
    Append(out, Filler(size - 5, seed));
    return out;
}
inline Bytes H264PPayload(uint32_t size, uint32_t seed) {
    Bytes out = {0, 0, 0, 1, 0x41};
    Append(out, Filler(size - 5, seed));
    return out;
}

}  // namespace kelvara_test
