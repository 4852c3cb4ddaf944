// Writes a large sparse disk image for measuring the carve's memory: an
// image of SIZE GiB that holds mostly nothing (a sparse file reads as
// zeros), with CAMERAS cameras' recordings of DENSE MiB in all, cut into
// blocks of BLOCK_KIB (1024) laid at places spread over the image in a shuffled order
// among the cameras (as a recorder's cyclic writing leaves them). Video
// payloads are up to LARGEST_PAYLOAD bytes (6000): smaller ones make an image
// denser in frames, where the memory a carve needs for each frame tells;
// smaller blocks make more pieces of recordings to join. Payloads below 300
// bytes make every frame of about that size (audio frames too): the densest
// images in frames.
//
//   kelvara_carve_image OUT SIZE_GIB DENSE_MIB [CAMERAS] [LARGEST_PAYLOAD] [BLOCK_KIB]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "carve/CarveScenes.h"

namespace {

constexpr uint32_t kSecondsPerPart = 300;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s OUT SIZE_GIB DENSE_MIB [CAMERAS] [LARGEST_PAYLOAD] [BLOCK_KIB]\n", argv[0]);
        return 2;
    }
    const uint64_t size = uint64_t(std::atoll(argv[2])) << 30;
    const uint64_t dense = uint64_t(std::atoll(argv[3])) << 20;
    const unsigned cameras = argc > 4 ? unsigned(std::atoi(argv[4])) : 4;
    const uint32_t largestPayload = argc > 5 ? uint32_t(std::atoi(argv[5])) : 6000;
    const size_t blockSize = (argc > 6 ? size_t(std::atoi(argv[6])) : 1024) << 10;
    if (cameras == 0 || largestPayload < 16 || blockSize == 0 || blockSize % 512 != 0) {
        std::fprintf(stderr, "%s: at least one camera, payloads of at least 16 bytes, and blocks of whole sectors\n",
                     argv[0]);
        return 2;
    }
    {
        std::ofstream(argv[1], std::ios::binary | std::ios::trunc).close();
    }
    std::filesystem::resize_file(argv[1], size);
    std::fstream out(argv[1], std::ios::binary | std::ios::in | std::ios::out);

    // Each camera's recording, made a few minutes at a time, cut into blocks.
    struct Block {
        unsigned camera;
        std::vector<uint8_t> bytes;
    };
    const uint64_t blocks = std::max<uint64_t>(1, dense / blockSize);
    const uint64_t stride = size / blocks;  // the room each block gets
    kelvara_test::SeededRandom random(3);
    std::vector<uint64_t> slots(blocks);
    for (uint64_t i = 0; i < blocks; ++i) slots[i] = i;
    for (uint64_t i = blocks; i > 1; --i) std::swap(slots[i - 1], slots[random.Next() % i]);

    uint64_t written = 0, next = 0;
    for (unsigned camera = 0; camera < cameras && next < blocks; ++camera) {
        uint32_t second = 0, sequence = 1;
        std::vector<uint8_t> pending;
        size_t used = 0;  // of `pending`, written in blocks
        const uint64_t share = (blocks - next) / (cameras - camera);
        for (uint64_t mine = 0; mine < share;) {
            if (pending.size() - used < blockSize) {
                pending.erase(pending.begin(), pending.begin() + long(used));
                used = 0;
                const auto part = kelvara_carve_test::MakeRecording(kelvara_test::kDhavMagic, uint8_t(camera), second,
                                                                    kSecondsPerPart, sequence, camera * 1000 + second,
                                                                    largestPayload, std::min<uint32_t>(300, largestPayload));
                pending.insert(pending.end(), part.bytes.begin(), part.bytes.end());
                second += kSecondsPerPart;
                sequence += kSecondsPerPart * 25;
                continue;
            }
            // Blocks begin on sectors, anywhere in their slot.
            const uint64_t room = stride - blockSize;
            const uint64_t at = slots[next] * stride + (room > 0 ? random.Next() % room : 0) / 512 * 512;
            out.seekp(std::streamoff(at));
            out.write(reinterpret_cast<const char*>(pending.data() + used), std::streamsize(blockSize));
            used += blockSize;
            written += blockSize;
            ++next;
            ++mine;
        }
    }
    std::printf("%s: %llu GiB, %llu MiB of recordings in %llu blocks\n", argv[1],
                static_cast<unsigned long long>(size >> 30), static_cast<unsigned long long>(written >> 20),
                static_cast<unsigned long long>(next));
    return out ? 0 : 1;
}
