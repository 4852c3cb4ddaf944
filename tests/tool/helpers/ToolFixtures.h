// Small streams that the tool tests write for themselves: DHAV frames with a
// channel and a millisecond counter in their heads, and files written to the
// scratch folder.
#pragma once

#include <string>
#include <vector>

#include "ToolRunner.h"
#include "support/AvFrameBuilder.h"
#include "support/AviBuilder.h"

namespace kelvara_tool_test {

using kelvara_test::AvFrame;
using kelvara_test::Bytes;

// The frame with header byte 6 (channel) and bytes 20-21 (the millisecond
// counter) set, and its checksum made right again.
inline Bytes OnChannel(const AvFrame& frame, uint8_t channel, uint16_t counter) {
    Bytes b = kelvara_test::AvFrameBytes(frame);
    b[6] = channel;
    b[20] = uint8_t(counter & 0xFF);
    b[21] = uint8_t(counter >> 8);
    uint8_t sum = 0;
    for (size_t i = 0; i < 23; ++i) sum = uint8_t(sum + b[i]);
    b[23] = sum;
    return b;
}

inline uint32_t At(uint32_t second) { return kelvara_test::PackDate(2024, 5, 10, 12, 30, second); }

inline AvFrame KeyFrame(uint32_t sequence, uint32_t date, uint32_t payload = 300) {
    AvFrame f;
    f.type = 0xFD;
    f.sequence = sequence;
    f.date = date;
    f.extension = kelvara_test::PictureBlocks(0, 352, 288, 2, 25);
    f.payload = kelvara_test::Filler(payload, sequence);
    return f;
}

inline AvFrame PredictedFrame(uint32_t sequence, uint32_t date, uint32_t payload = 200) {
    AvFrame f;
    f.type = 0xFC;
    f.sequence = sequence;
    f.date = date;
    f.payload = kelvara_test::Filler(payload, sequence);
    return f;
}

inline AvFrame AudioFrame(uint32_t date) {
    AvFrame f;
    f.type = 0xF0;
    f.date = date;
    f.extension = kelvara_test::AudioExtension(1, 14, 0);
    f.payload = kelvara_test::Filler(320, 7);
    return f;
}

inline Bytes TwoCameras() {
    // Key frames of two cameras, one after the other: camera 0 numbers its
    // frames from 100, camera 1 from 500, and their counters differ.
    Bytes stream;
    for (uint32_t i = 0; i < 20; ++i) {
        const uint32_t second = 45 + i / 10;
        kelvara_test::Append(stream, OnChannel(KeyFrame(100 + i, At(second)), 0, uint16_t(1000 + (i % 10) * 100)));
        kelvara_test::Append(stream, OnChannel(KeyFrame(500 + i, At(second)), 1, uint16_t(30000 + (i % 10) * 50)));
    }
    return stream;
}

inline std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Writes the stream to the scratch folder and returns its name.
inline std::string Fixture(const std::string& name, const Bytes& bytes) {
    const std::string path = Scratch(name);
    WriteFile(path, Text(bytes));
    return path;
}

// Offsets of the frame heads of a DHAV stream, in stream order.
inline std::vector<size_t> DhavHeads(const std::string& stream) {
    std::vector<size_t> heads;
    for (size_t at = stream.find("DHAV"); at != std::string::npos; at = stream.find("DHAV", at + 1))
        heads.push_back(at);
    return heads;
}

// A command line that is refused: its exit status and a part of the one line
// on standard error.
struct RefusalCase {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* message;
};

}  // namespace kelvara_tool_test
