// A read-only mapping of a regular image file, where the system allows one
// (64-bit POSIX): the scan and the digest read the page cache in place
// instead of copying it into buffers. A page that cannot be read (a read
// error of the medium under the file, a file cut short while mapped) raises
// a bus error when touched; each view's pages are touched first under a
// guard that turns that fault into a view refused, after which the bytes are
// read, and their unreadable sectors skipped, as without a mapping.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvara_carve {

class FileMapping {
public:
    // Maps `size` bytes of the open file `descriptor`; Mapped() is false
    // where that is not possible or not worth it.
    FileMapping(int descriptor, uint64_t size);
    ~FileMapping();
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    bool Mapped() const { return base_ != nullptr; }
    // [offset, offset + length) where every page of it can be read now;
    // null otherwise.
    const uint8_t* View(uint64_t offset, size_t length) const;
    // Unmaps the whole pages of [offset, offset + length) from the process:
    // a page mapped stays counted in its resident memory, though it is the
    // page cache's. A later view maps them again.
    void Release(uint64_t offset, size_t length) const;

private:
    const uint8_t* base_ = nullptr;
    uint64_t size_ = 0;
    size_t page_ = 4096;
};

}  // namespace kelvara_carve
