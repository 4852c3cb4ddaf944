// Writes the seed corpus: small well-formed streams of every format from the
// test builders, each behind a few plans (whole, byte by byte, mixed sizes
// with key-frame drains and resets). Usage:
//   kelvara_fuzz_seeds <corpus dir> [samples/camera.avi]
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/AvFrameBuilder.h"
#include "support/RandomStartCodeStream.h"

using namespace kelvara_test;

namespace {

// Plan steps, as the fuzz driver reads them: low three bits the action, the
// rest the index of a chunk size (or the reset's mode and type).
const std::vector<Bytes> kPlans = {
    {0x07},                                      // the whole stream at once
    {0x00},                                      // one byte at a time
    {13 << 3 | 0, 5 << 3 | 1, 25 << 3 | 3, 2 << 3 | 6},  // 17, 7, 1024, 3 bytes; key and mixed drains
    {19 << 3 | 0, 1 << 3 | 4, 11 << 3 | 2, 0 << 3 | 5, 22 << 3 | 0},  // with a reset and bad arguments
};

bool Write(const std::string& path, uint8_t config, const Bytes& plan, const Bytes& stream) {
    Bytes file{config, uint8_t(plan.size() - 1)};
    Append(file, plan);
    Append(file, stream);
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    const bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    return std::fclose(out) == 0 && ok;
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <corpus dir> [AVI sample]\n", argv[0]);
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
    // The AVI seeds come from the sample file, when it is given.
    if (argc == 3) {
        const Bytes avi = SampleStart(argv[2], 12000);
        ok = !avi.empty() && ok;
        ok = WriteAll(root + "/kelvara_fuzz_api", "avi-detect", 0, avi) && ok;
        ok = WriteAll(root + "/kelvara_fuzz_avistream", "avi", 0, avi) && ok;
    }
    if (!ok) std::fprintf(stderr, "could not write every seed under %s\n", root.c_str());
    return ok ? 0 : 1;
}
