// Writes a generated camera recording to a file: kelvara_bench_stream FORMAT
// MEBIBYTES FILE, where FORMAT is dhav, jfav, avi or startcode.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Workloads.h"

// Returns 2 for wrong arguments, 1 when the file can't be written and 0 on success. The recording
// is built in memory before the file is opened, so an unknown format leaves an existing file
// untouched.
int main(int argc, char** argv) {
    using namespace kelvara_bench;
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s dhav|jfav|avi|startcode MEBIBYTES FILE\n", argv[0]);
        return 2;
    }
    // Mebibytes to bytes: 64 becomes 67108864. The generators take this as a target size.
    const uint64_t bytes = std::strtoull(argv[2], nullptr, 10) << 20;
    Workload w;
    if (std::strcmp(argv[1], "dhav") == 0) {
        w = AvFrameRecording(kelvara_test::kDhavMagic, bytes);
    } else if (std::strcmp(argv[1], "jfav") == 0) {
        w = AvFrameRecording(kelvara_test::kJfavMagic, bytes);
    } else if (std::strcmp(argv[1], "avi") == 0) {
        w = AviRecording(bytes);
    } else if (std::strcmp(argv[1], "startcode") == 0) {
        w = StartCodeRecording(0, bytes);
    } else {
        std::fprintf(stderr, "unknown format %s\n", argv[1]);
        return 2;
    }
    std::FILE* out = std::fopen(argv[3], "wb");
    // Closing is part of the test because buffered bytes may reach the disk only then, and a full
    // disk can show up that late.
    if (out == nullptr || std::fwrite(w.bytes.data(), 1, w.bytes.size(), out) != w.bytes.size() ||
        std::fclose(out) != 0) {
        std::perror(argv[3]);
        return 1;
    }
    std::printf("%s: %zu bytes, %llu frames\n", argv[3], w.bytes.size(), (unsigned long long)w.frames);
    return 0;
}
