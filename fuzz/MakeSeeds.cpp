// Writes the seed corpus: small well-formed streams of every format from the
// test builders, each behind a few plans (whole, byte by byte, mixed sizes
// with key-frame drains and resets). Usage: kelvara_fuzz_seeds <corpus dir>.
#include <cstdio>
#include <string>
#include <vector>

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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus dir>\n", argv[0]);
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
    if (!ok) std::fprintf(stderr, "could not write every seed under %s\n", root.c_str());
    return ok ? 0 : 1;
}
