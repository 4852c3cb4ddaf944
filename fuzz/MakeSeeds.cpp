// Writes the seed corpus: small well-formed streams of every format from the
// test builders, each behind a few plans (whole, byte by byte, mixed sizes
// with key-frame drains and resets); and for the targets of the tool's wing
// the starts of the samples, the samples damaged (bytes cut out, bytes
// spoiled, cut short inside a frame), a damaged recording from the report
// tests' builder, and the sample's H.264 access units. Usage:
//   kelvara_fuzz_seeds <corpus dir> [samples folder [fixtures folder]]
// (the fixtures: tests/fixtures/avi)
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "support/AvFrameBuilder.h"
#include "support/RandomStartCodeStream.h"
#include "support/RiffWalker.h"
#include "tool/report/SyntheticRecording.h"

using namespace kelvara_test;

namespace {

// Plan steps, as the fuzz driver reads them: low three bits the action, the
// rest the index of a chunk size (or the reset's mode and type).
const std::vector<Bytes> kPlans = {
    {0x07},                                                           // the whole stream at once
    {0x00},                                                           // one byte at a time
    {13 << 3 | 0, 5 << 3 | 1, 25 << 3 | 3, 2 << 3 | 6},               // 17, 7, 1024, 3 bytes; key and mixed drains
    {19 << 3 | 0, 1 << 3 | 4, 11 << 3 | 2, 0 << 3 | 5, 22 << 3 | 0},  // with a reset and bad arguments
};

bool WriteFile(const std::string& path, const Bytes& file) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    const bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    return std::fclose(out) == 0 && ok;
}

bool Write(const std::string& path, uint8_t config, const Bytes& plan, const Bytes& stream) {
    Bytes file{config, uint8_t(plan.size() - 1)};
    Append(file, plan);
    Append(file, stream);
    return WriteFile(path, file);
}

bool WriteAll(const std::string& dir, const std::string& name, uint8_t config, const Bytes& stream) {
    bool ok = true;
    for (size_t i = 0; i < kPlans.size(); ++i)
        ok = Write(dir + "/" + name + "-plan" + std::to_string(i), config, kPlans[i], stream) && ok;
    return ok;
}

Bytes SmallStartCodeStream(uint32_t seed, int variant) {
    RandomStreamShape shape;
    shape.frames = 12;
    shape.maxPayload = 60;
    shape.largeOneIn = 0;
    return RandomStartCodeStream(seed, variant, shape).bytes;
}

// Key, P, audio and text frames of one twin, video sequence numbers without gaps.
Bytes SmallAvFrameStream(uint32_t magic) {
    Bytes stream;
    uint32_t sequence = 1;
    for (int i = 0; i < 10; ++i) {
        AvFrame f;
        f.magic = magic;
        switch (i % 5) {
            case 0:
                f.type = 0xFD;
                f.sequence = sequence++;
                f.extension = PictureBlocks(1, 352, 288, 2, 25);
                break;
            case 1:
            case 2:
                f.type = 0xFC;
                f.sequence = sequence++;
                break;
            case 3:
                f.type = 0xF0;
                f.extension = AudioExtension(1, 14, 2);
                break;
            default:
                f.type = 0xF1;
                f.subtype = 2;
                f.extension = TextBlock("hello", 5);
                break;
        }
        f.payload = Filler(uint32_t(20 + 7 * i), uint32_t(i + 1));
        Append(stream, AvFrameBytes(f));
    }
    return stream;
}

// The first bytes of a sample file: its header and first frames.
Bytes SampleStart(const std::string& path, size_t length) {
    Bytes out(length);
    FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return {};
    out.resize(std::fread(out.data(), 1, length, in));
    std::fclose(in);
    return out;
}

// The seeds of the targets that read a whole recording: the same recording
// behind option bytes (reading mode, key frames, variant; chunk size), and
// for the report a hostile file name between them and the recording.
struct ToolRecording {
    std::string name;
    Bytes bytes;
    uint8_t flags;  // start-code variant 1 where the stream is of it
};

const std::pair<uint8_t, uint8_t> kToolOptions[] = {{0x00, 28}, {0x01, 13}, {0x42, 26}};
const char* const kHostileNames[] = {"<script>alert(1)</script>.dav", "\"><img src=x onerror=alert(2)>.dav",
                                     "</style></title>\u2028\xff.dav"};

// The seeds of the join, the carve and the GStreamer element from one
// recording. The join: the option bytes, the layout (two files, three, four
// with the last a copy of the first) and the cuts. The carve: an image of
// the recording's start cut into blocks that lie among sectors of zeros,
// out of order. The element: two chunk sizes before the stream.
bool WriteWingSeeds(const std::string& root, const ToolRecording& r, size_t n, const Bytes& optioned) {
    const uint8_t layouts[] = {0x00, 0x01, 0x06};
    Bytes join(optioned.begin(), optioned.begin() + 2);
    Append(join, {layouts[n % 3], 90, 160, 220});
    join.insert(join.end(), optioned.begin() + 2, optioned.end());
    constexpr size_t kBlock = 4096, kZeros = 512;
    const size_t blocks = std::min<size_t>(3, r.bytes.size() / kBlock);
    Bytes image{uint8_t(n % 4 | 0x10)};
    for (size_t b : {size_t(1), size_t(0), size_t(2)}) {
        if (b >= blocks) continue;
        image.insert(image.end(), kZeros, 0);
        image.insert(image.end(), r.bytes.begin() + long(b * kBlock), r.bytes.begin() + long((b + 1) * kBlock));
    }
    image.insert(image.end(), kZeros, 0);
    const uint8_t chunkPairs[3][2] = {{28, 28}, {13, 2}, {26, 0}};
    Bytes element{chunkPairs[n % 3][0], chunkPairs[n % 3][1]};
    element.insert(element.end(), r.bytes.begin(), r.bytes.begin() + long(std::min<size_t>(r.bytes.size(), 12000)));
    const std::string suffix = "/" + r.name;
    return WriteFile(root + "/kelvara_fuzz_join" + suffix, join) &&
           (blocks == 0 || WriteFile(root + "/kelvara_fuzz_carve" + suffix, image)) &&
           WriteFile(root + "/kelvara_fuzz_demuxelement" + suffix, element);
}

bool WriteToolSeeds(const std::string& root, const std::vector<ToolRecording>& recordings) {
    bool ok = true;
    // Each recording behind one of the option sets in turn, so that the seeds
    // stay few.
    for (size_t n = 0; n < recordings.size(); ++n) {
        const ToolRecording& r = recordings[n];
        {
            const size_t i = n % std::size(kToolOptions);
            const uint8_t flags = uint8_t(kToolOptions[i].first | r.flags);
            Bytes file{flags, kToolOptions[i].second};
            Append(file, r.bytes);
            const std::string suffix = "/" + r.name;
            ok = WriteFile(root + "/kelvara_fuzz_recording" + suffix, file) && ok;
            ok = WriteFile(root + "/kelvara_fuzz_convert" + suffix, file) && ok;
            const std::string hostile = kHostileNames[i];
            Bytes page{flags, kToolOptions[i].second, uint8_t(hostile.size())};
            page.insert(page.end(), hostile.begin(), hostile.end());
            Append(page, r.bytes);
            ok = WriteFile(root + "/kelvara_fuzz_report" + suffix, page) && ok;
            ok = WriteWingSeeds(root, r, n, file) && ok;
        }
    }
    return ok;
}

// Access units as the bitstream target reads them: byte 0 the codec (1 for
// H.265), then for each unit its flags (key frame, 40 ms since the unit
// before), a two-byte length and the unit.
Bytes AccessUnitSeed(bool h265, const std::vector<Bytes>& units) {
    Bytes out{uint8_t(h265 ? 1 : 0)};
    for (const Bytes& unit : units) {
        // A key frame holds an IDR slice (H.264) or an intra random access
        // point (H.265, unit types 16 to 21).
        bool key = false;
        for (size_t i = 0; i + 3 < unit.size(); ++i) {
            if (unit[i] != 0 || unit[i + 1] != 0 || unit[i + 2] != 1) continue;
            const int type = h265 ? unit[i + 3] >> 1 & 0x3F : unit[i + 3] & 0x1F;
            key = key || (h265 ? type >= 16 && type <= 21 : type == 5);
        }
        const size_t length = std::min<size_t>(unit.size(), 0xFFFF);
        // The fuzz runs take inputs of up to 16 KiB.
        if (out.size() + 3 + length > 16000) break;
        out.push_back(uint8_t(40 << 1 | (key ? 1 : 0)));
        out.push_back(uint8_t(length >> 8));
        out.push_back(uint8_t(length));
        out.insert(out.end(), unit.begin(), unit.begin() + long(length));
    }
    return out;
}

// The first `count` access units of an H.264 stream with a delimiter before
// every one.
std::vector<Bytes> DelimitedUnits(const Bytes& stream, size_t count) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 5 <= stream.size() && starts.size() <= count; ++i)
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 0 && stream[i + 3] == 1 &&
            (stream[i + 4] & 0x1F) == 9)
            starts.push_back(i);
    std::vector<Bytes> units;
    for (size_t u = 0; u + 1 < starts.size(); ++u)
        units.emplace_back(stream.begin() + long(starts[u]), stream.begin() + long(starts[u + 1]));
    return units;
}

// The video chunks of an AVI file, each one access unit.
std::vector<Bytes> AviVideoUnits(const Bytes& file) {
    std::vector<Bytes> units;
    for (const RiffDataChunk& chunk : WalkRiff(file).data)
        if (chunk.id == "00dc" && chunk.offset + 8 + chunk.size <= file.size())
            units.emplace_back(file.begin() + long(chunk.offset + 8),
                               file.begin() + long(chunk.offset + 8 + chunk.size));
    return units;
}

std::vector<ToolRecording> ToolRecordings(const std::string& samples) {
    constexpr size_t kStart = 16000;
    std::vector<ToolRecording> out;
    for (const char* name : {"camera.dav", "camera-jfav.dav", "camera.avi", "startcode-v0.bin", "startcode-v1.bin"}) {
        Bytes start = SampleStart(samples + "/" + name, kStart);
        if (!start.empty()) out.push_back({name, start, uint8_t(std::string(name) == "startcode-v1.bin" ? 8 : 0)});
    }
    const Bytes dhav = SampleStart(samples + "/camera.dav", kStart + 4000);
    if (dhav.size() == kStart + 4000) {
        Bytes cut(dhav.begin(), dhav.begin() + 8000);
        cut.insert(cut.end(), dhav.begin() + 12000, dhav.end());
        out.push_back({"camera-cut.dav", cut, 0});
        Bytes spoiled(dhav.begin(), dhav.begin() + kStart);
        for (size_t i = 100; i < spoiled.size(); i += 2053) spoiled[i] ^= 0xFF;
        out.push_back({"camera-spoiled.dav", spoiled, 0});
        out.push_back({"camera-short.dav", Bytes(dhav.begin(), dhav.begin() + 12001), 0});
    }
    // Four seconds of the report tests' recording, without its audio: frames
    // cut out, the clock an hour on, the numbering and the picture size changed.
    kelvara_tool_test::RecordingPlan plan;
    plan.seconds = 4;
    plan.videoPerSecond = 10;
    plan.audio = false;
    plan.keyEvery = 5;
    plan.videoBytes = 120;
    plan.cutOutFirst = 11;
    plan.cutOutLast = 13;
    plan.jumpFrom = 2;
    plan.jumpBy = 3600;
    plan.renumberFrom = 25;
    plan.renumberBy = 5;
    plan.resizeFrom = 30;
    const std::string damaged = kelvara_tool_test::MakeRecording(plan).bytes;
    out.push_back({"damaged.dav", Bytes(damaged.begin(), damaged.end()), 0});
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s <corpus dir> [samples folder [fixtures folder]]\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    bool ok = true;
    for (int variant = 0; variant <= 1; ++variant) {
        const Bytes stream = SmallStartCodeStream(7 + variant, variant);
        const std::string name = "startcode-v" + std::to_string(variant);
        // The api target: byte 0 picks the create type (index 1: type 4, index
        // 0: detect) and the variant (bits 3-4).
        ok = WriteAll(root + "/kelvara_fuzz_api", name + "-type4", uint8_t(1 | variant << 3), stream) && ok;
        ok = WriteAll(root + "/kelvara_fuzz_api", name + "-detect", uint8_t(0 | variant << 3), stream) && ok;
        ok = WriteAll(root + "/kelvara_fuzz_newstream", name, uint8_t(variant), stream) && ok;
    }
    for (const auto& twin : {std::pair<uint32_t, std::string>{kDhavMagic, "dhstdstream"}, {kJfavMagic, "stdstream"}}) {
        const Bytes stream = SmallAvFrameStream(twin.first);
        const std::string name = twin.first == kDhavMagic ? "dhav" : "jfav";
        ok = WriteAll(root + "/kelvara_fuzz_api", name + "-detect", 0, stream) && ok;
        ok = WriteAll(root + "/kelvara_fuzz_" + twin.second, name, 0, stream) && ok;
    }
    // The AVI seeds and those of the tool's wing come from the samples, when
    // their folder is given.
    if (argc >= 3) {
        const std::string samples = argv[2];
        const Bytes avi = SampleStart(samples + "/camera.avi", 12000);
        ok = !avi.empty() && ok;
        ok = WriteAll(root + "/kelvara_fuzz_api", "avi-detect", 0, avi) && ok;
        ok = WriteAll(root + "/kelvara_fuzz_avistream", "avi", 0, avi) && ok;
        ok = WriteToolSeeds(root, ToolRecordings(samples)) && ok;
        const Bytes units =
            AccessUnitSeed(false, DelimitedUnits(SampleStart(samples + "/source/testsrc.h264", 1 << 20), 30));
        ok = units.size() > 1 && WriteFile(root + "/kelvara_fuzz_bitstream/testsrc-h264", units) && ok;
    }
    // The fixtures: AVI files of H.264 and of H.265 with pictures out of
    // decoding order, for the recording targets and as access units.
    if (argc == 4) {
        const std::string fixtures = argv[3];
        std::vector<ToolRecording> recordings;
        for (const char* name : {"hevc-320x240-15fps-alaw-hev1.avi", "h264-176x144-25fps-mulaw.avi"}) {
            const Bytes start = SampleStart(fixtures + "/" + name, 16000);
            ok = !start.empty() && ok;
            recordings.push_back({name, start, 0});
            const bool h265 = std::string(name).rfind("hevc", 0) == 0;
            const Bytes units = AccessUnitSeed(h265, AviVideoUnits(ReadFileBytes(fixtures + "/" + name)));
            ok = units.size() > 1 &&
                 WriteFile(root + "/kelvara_fuzz_bitstream/" + std::string(name) + ".units", units) && ok;
        }
        ok = WriteToolSeeds(root, recordings) && ok;
    }
    if (!ok) std::fprintf(stderr, "could not write every seed under %s\n", root.c_str());
    return ok ? 0 : 1;
}
