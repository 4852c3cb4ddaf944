// Evicts the suite's data from every cache level before a pass, so that a
// pass starts as a host's first look at freshly read bytes does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvara_bench {

// The size of the largest data cache the processor reports, or a generous
// guess where it reports none.
size_t LastLevelCacheBytes();

class CacheFlusher {
public:
    // A buffer twice the last-level cache, read line by line on each Flush.
    CacheFlusher();
    void Flush();
    size_t Bytes() const { return buffer.size(); }

private:
    std::vector<uint8_t> buffer;
};

}  // namespace kelvara_bench
