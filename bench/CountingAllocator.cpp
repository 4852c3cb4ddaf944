/*
 * Replaces the global operator new and delete with malloc and free and counts each request, so a
 * caller can subtract two readings taken around a stretch of work.
 */
#include "CountingAllocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// The one process-wide counter the replaced operators need; only the
// benchmark binary has it.
std::atomic<uint64_t> allocations{0};

void* Allocate(std::size_t size) {
    // Relaxed order is enough for a bare tally; requests that then fail are counted too.
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would pass for exhausted memory, so 0 bytes become 1.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
// The scalar form does the counting, so an array request adds one, not two.
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace kelvara_bench {

uint64_t AllocationCount() { return allocations.load(std::memory_order_relaxed); }

}  // namespace kelvara_bench
