/*
 * Hides the operating-system differences from the rest of the tool: on Windows a mapping request
 * yields an empty MappedFile, while elsewhere it goes through mmap and UnmapFile gives the pages
 * back.
 */
#include "Platform.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kelvara_tool {

#if defined(_WIN32)
bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }
void UseBinaryStdin() { _setmode(_fileno(stdin), _O_BINARY); }
// Files are read in chunks there.
MappedFile MapWholeFile(std::FILE*, uint64_t) { return {}; }
void UnmapFile(MappedFile&) {}
#else
bool StderrIsTerminal() { return isatty(fileno(stderr)) != 0; }
void UseBinaryStdin() {}

MappedFile MapWholeFile(std::FILE* file, uint64_t size) {
    // mmap rejects a zero length, and the second test keeps the cast to size_t from cutting the
    // size.
    if (size == 0 || size > SIZE_MAX) return {};
    void* at = mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_PRIVATE, fileno(file), 0);
    if (at == MAP_FAILED) return {};
    madvise(at, size_t(size), MADV_SEQUENTIAL);
    return {static_cast<uint8_t*>(at), size_t(size)};
}

void UnmapFile(MappedFile& mapping) {
    if (mapping.data != nullptr) munmap(mapping.data, mapping.size);
    // Clearing the fields makes a second call do nothing.
    mapping = {};
}
#endif

}  // namespace kelvara_tool
