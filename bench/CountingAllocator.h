// Counts every allocation the process makes through operator new, so a
// benchmark can show that parsing allocates nothing per frame.
#pragma once

#include <cstdint>

namespace kelvara_bench {

uint64_t AllocationCount();

}  // namespace kelvara_bench
