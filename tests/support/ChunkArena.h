// The chunks of one stream laid out in a single buffer, each from an 8-byte
// boundary. Under AddressSanitizer only the chunk that is open can be
// touched: a read before or behind it, or of a chunk fed earlier, is caught
// as it would be with a buffer of its own per chunk - without the cost of an
// allocation per chunk, which dominates the one-byte chunkings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define KELVARA_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVARA_TEST_ASAN 1
#endif
#endif

#if defined(KELVARA_TEST_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace kelvara_test {

class ChunkArena {
public:
    // `sizes` are the chunk lengths in stream order; they add up to the
    // stream's length.
    ChunkArena(const uint8_t* stream, const std::vector<size_t>& sizes) {
        size_t total = 0;
        for (size_t size : sizes) {
            starts.push_back(total);
            lengths.push_back(size);
            total += (size + 7) / 8 * 8;
        }
        capacity = total;
        storage.reset(new uint8_t[capacity > 0 ? capacity : 1]);
        size_t from = 0;
        for (size_t i = 0; i < sizes.size(); ++i) {
            std::memcpy(storage.get() + starts[i], stream + from, sizes[i]);
            from += sizes[i];
        }
        Poison(storage.get(), capacity);
    }
    ~ChunkArena() { Unpoison(storage.get(), capacity); }
    ChunkArena(const ChunkArena&) = delete;
    ChunkArena& operator=(const ChunkArena&) = delete;

    size_t Count() const { return lengths.size(); }
    size_t Length(size_t i) const { return lengths[i]; }
    // Makes chunk i, and nothing else of the arena, addressable.
    uint8_t* Open(size_t i) {
        Unpoison(storage.get() + starts[i], lengths[i]);
        return storage.get() + starts[i];
    }
    void Close(size_t i) { Poison(storage.get() + starts[i], lengths[i]); }

private:
    static void Poison(uint8_t* p, size_t n) {
#if defined(KELVARA_TEST_ASAN)
        ASAN_POISON_MEMORY_REGION(p, n);
#else
        (void)p;
        (void)n;
#endif
    }
    static void Unpoison(uint8_t* p, size_t n) {
#if defined(KELVARA_TEST_ASAN)
        ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
        (void)p;
        (void)n;
#endif
    }

    std::unique_ptr<uint8_t[]> storage;
    size_t capacity = 0;
    std::vector<size_t> starts, lengths;
};

}  // namespace kelvara_test
