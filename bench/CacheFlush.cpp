#include "CacheFlush.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace kelvara_bench {

namespace {

constexpr size_t kFallbackCacheBytes = 64u << 20;
constexpr size_t kLineBytes = 64;

// "32768K" and the like, as the kernel lists cache sizes.
size_t ParseCacheSize(const std::string& text) {
    size_t value = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + size_t(text[i] - '0');
    if (i < text.size() && (text[i] == 'K' || text[i] == 'k')) value <<= 10;
    if (i < text.size() && (text[i] == 'M' || text[i] == 'm')) value <<= 20;
    return value;
}

// The largest cache of CPU 0 that holds data, from the kernel's listing.
size_t LargestListedCache() {
    size_t largest = 0;
    for (int index = 0; index < 16; ++index) {
        const std::string dir = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/";
        std::ifstream typeFile(dir + "type");
        std::ifstream sizeFile(dir + "size");
        if (!typeFile || !sizeFile) break;
        std::string type, size;
        typeFile >> type;
        sizeFile >> size;
        if (type == "Instruction") continue;
        const size_t bytes = ParseCacheSize(size);
        if (bytes > largest) largest = bytes;
    }
    return largest;
}

}  // namespace

size_t LastLevelCacheBytes() {
    // The kernel's listing first: the C library's count comes from the
    // processor's own report, which under virtualisation may name the whole
    // host's cache instead of the one this processor shares.
    const size_t listed = LargestListedCache();
    if (listed > 0) return listed;
#ifdef _SC_LEVEL3_CACHE_SIZE
    const long level3 = sysconf(_SC_LEVEL3_CACHE_SIZE);
    if (level3 > 0) return size_t(level3);
#endif
    return kFallbackCacheBytes;
}

CacheFlusher::CacheFlusher() : buffer(2 * LastLevelCacheBytes(), 1) {}

void CacheFlusher::Flush() {
    // Reads, not writes: the evicted lines of the flush buffer stay clean, so
    // the pass that follows pays no write-backs for them. memset is avoided
    // because large fills may bypass the caches.
    uint64_t sum = 0;
    for (size_t at = 0; at < buffer.size(); at += kLineBytes) sum += buffer[at];
    benchmark::DoNotOptimize(sum);
}

}  // namespace kelvara_bench
