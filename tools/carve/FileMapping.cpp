#include "FileMapping.h"

#if !defined(_WIN32) && UINTPTR_MAX > 0xFFFFFFFFu
#define KELVARA_MAPPED_IMAGES 1
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#else
#define KELVARA_MAPPED_IMAGES 0
#endif

namespace kelvara_carve {

#if KELVARA_MAPPED_IMAGES
namespace {

// Where a thread that touches a view's pages goes back to when one of them
// faults; null outside the touch. Volatile: the handler reads it between
// two stores that the compiler would otherwise fold into the last.
thread_local sigjmp_buf* volatile touchReturn = nullptr;
struct sigaction earlierBusError;

void OnBusError(int signal, siginfo_t* info, void* context) {
    if (touchReturn != nullptr) siglongjmp(*touchReturn, 1);
    // Not a fault of a view's touch: whatever was there before decides.
    if (earlierBusError.sa_flags & SA_SIGINFO) {
        if (earlierBusError.sa_sigaction != nullptr) earlierBusError.sa_sigaction(signal, info, context);
        return;
    }
    if (earlierBusError.sa_handler == SIG_IGN) return;
    if (earlierBusError.sa_handler != SIG_DFL && earlierBusError.sa_handler != nullptr) {
        earlierBusError.sa_handler(signal);
        return;
    }
    sigaction(SIGBUS, &earlierBusError, nullptr);
    raise(SIGBUS);
}

bool GuardInstalled() {
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] {
        struct sigaction action = {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        installed = sigaction(SIGBUS, &action, &earlierBusError) == 0;
    });
    return installed;
}

// Whether every page of [first, first + length) can be read: each is
// touched once, which also brings it in for the reading that follows.
bool PagesReadable(const uint8_t* first, size_t length, size_t page) {
    sigjmp_buf back;
    volatile bool readable = true;
    if (sigsetjmp(back, 1) == 0) {
        touchReturn = &back;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        uint8_t seen = 0;
        for (size_t at = 0; at < length; at += page) seen = uint8_t(seen ^ static_cast<const volatile uint8_t*>(first)[at]);
        seen = uint8_t(seen ^ static_cast<const volatile uint8_t*>(first)[length - 1]);
        (void)seen;
    } else {
        readable = false;
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    touchReturn = nullptr;
    return readable;
}

}  // namespace

FileMapping::FileMapping(int descriptor, uint64_t size) {
    struct stat facts;
    // A block device is read, never mapped; an empty file has nothing to map.
    if (size == 0 || fstat(descriptor, &facts) != 0 || !S_ISREG(facts.st_mode) || !GuardInstalled()) return;
    void* base = mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, descriptor, 0);
    if (base == MAP_FAILED) return;
    base_ = static_cast<const uint8_t*>(base);
    size_ = size;
    page_ = size_t(sysconf(_SC_PAGESIZE));
}

FileMapping::~FileMapping() {
    if (base_ != nullptr) munmap(const_cast<uint8_t*>(base_), size_t(size_));
}

const uint8_t* FileMapping::View(uint64_t offset, size_t length) const {
    if (base_ == nullptr || length == 0 || offset > size_ || length > size_ - offset) return nullptr;
    const uint8_t* const first = base_ + offset;
    // A touch of each page costs a load where the page is mapped already,
    // as it mostly is; asking the system to map the view's pages
    // (MADV_POPULATE_READ) walks them all again on every view and cost the
    // scan as much as its search.
    return PagesReadable(first, length, page_) ? first : nullptr;
}

void FileMapping::Release(uint64_t offset, size_t length) const {
    if (base_ == nullptr || offset > size_ || length > size_ - offset) return;
    const uint64_t from = (offset + page_ - 1) / page_ * page_, to = (offset + length) / page_ * page_;
    if (to > from) madvise(const_cast<uint8_t*>(base_ + from), size_t(to - from), MADV_DONTNEED);
}

#else

FileMapping::FileMapping(int, uint64_t) {}
void FileMapping::Release(uint64_t, size_t) const {}
FileMapping::~FileMapping() = default;
const uint8_t* FileMapping::View(uint64_t, size_t) const { return nullptr; }

#endif

}  // namespace kelvara_carve
