/*
 * Gives the tool one set of file operations over two systems: a Windows branch on C runtime
 * descriptors and a few system calls, and a POSIX branch with the same signatures. A change to
 * what a function returns in one branch has to be made in the other too. Failures come back as
 * false, -1 or a null pointer. The reads and writes at an offset go past the stream's own buffer,
 * and one call may move fewer bytes than asked; the shared code at the end repeats them until the
 * whole range is done.
 */
#include "Platform.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

// The system functions a read or write at an offset and a lock on a file need,
// declared as the system documents them.
extern "C" {
// The system reads this structure by its layout, so the order and sizes of the fields must stay.
// An offset is split in two because unsigned long has 32 bits on Windows.
struct KelvaraOverlapped {
    uintptr_t internal, internalHigh;
    unsigned long offset, offsetHigh;
    void* event;
};
__declspec(dllimport) int __stdcall ReadFile(void* file, void* into, unsigned long length, unsigned long* got,
                                             KelvaraOverlapped* at);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* from, unsigned long length,
                                              unsigned long* written, KelvaraOverlapped* at);
__declspec(dllimport) int __stdcall LockFileEx(void* file, unsigned long flags, unsigned long reserved,
                                               unsigned long lengthLow, unsigned long lengthHigh,
                                               KelvaraOverlapped* at);
// Holds the reason of the thread's last failed call, so it is asked before another system call can
// replace it.
__declspec(dllimport) unsigned long __stdcall GetLastError(void);
}
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kelvara_tool {

// Compares the files behind the names, so two spellings of a path, or a link and its target, count
// as the same. An error gives false instead of an exception.
bool SameFile(const std::string& a, const std::string& b) {
    std::error_code code;
    return std::filesystem::equivalent(a, b, code) && !code;
}

// A file already at `to` is replaced. `error` is written only on failure.
bool ReplaceFile(const std::string& from, const std::string& to, std::string& error) {
    std::error_code code;
    std::filesystem::rename(from, to, code);
    if (code) error = code.message();
    return !code;
}

#if defined(_WIN32)
bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }
// In text mode the runtime would turn CR LF into LF and take a Ctrl-Z byte for the end of the
// input.
void UseBinaryStdin() { _setmode(_fileno(stdin), _O_BINARY); }
// In text mode each LF byte would go out as CR LF and spoil binary data.
void UseBinaryStdout() { _setmode(_fileno(stdout), _O_BINARY); }
bool SeekFile(std::FILE* file, uint64_t offset) { return _fseeki64(file, int64_t(offset), SEEK_SET) == 0; }
// Standard input cannot be asked for its file's identity there.
bool StdinIsFile(const std::string&) { return false; }

int FileDescriptor(std::FILE* file) { return _fileno(file); }

bool WriteAll(int fd, const void* data, size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        // _write takes an unsigned count and returns an int, so a piece is kept to 1 GiB: 2.5 GiB
        // takes at least three rounds.
        const int n = _write(fd, at, unsigned(std::min<size_t>(size, 1u << 30)));
        if (n <= 0) return false;
        at += n;
        size -= size_t(n);
    }
    return true;
}

int64_t SeekDescriptor(int fd, int64_t offset, int whence) { return _lseeki64(fd, offset, whence); }

namespace {

// The system's handle of an open file, and where a read or write at
// `offset` of at most 1 GiB goes.
void* HandleOf(std::FILE* file) { return reinterpret_cast<void*>(_get_osfhandle(_fileno(file))); }
// Offset 0x100000005 becomes offset 5 and offsetHigh 1. The empty braces leave the event null.
KelvaraOverlapped At(uint64_t offset) {
    KelvaraOverlapped at{};
    at.offset = static_cast<unsigned long>(offset & 0xFFFFFFFFu);
    at.offsetHigh = static_cast<unsigned long>(offset >> 32);
    return at;
}
// The length is cut, not just cast: a cast of exactly 4 GiB would give 0, which looks like the end
// of the file.
unsigned long AtMostAGigabyte(size_t length) { return static_cast<unsigned long>(std::min<size_t>(length, 1u << 30)); }

}  // namespace

// Gives the bytes read, 0 at the end of the file and -1 on an error. Unlike pread in the other
// branch, the system call also moves the file position of an ordinary synchronous handle.
int64_t ReadFileAt(std::FILE* file, uint64_t offset, uint8_t* into, size_t length) {
    constexpr unsigned long kEndOfFile = 38;  // ERROR_HANDLE_EOF
    KelvaraOverlapped at = At(offset);
    unsigned long got = 0;
    if (ReadFile(HandleOf(file), into, AtMostAGigabyte(length), &got, &at) != 0) return int64_t(got);
    // With an offset passed in, a read that starts at the end fails with this code instead of
    // succeeding with no bytes, so it is turned back into 0.
    return GetLastError() == kEndOfFile ? 0 : -1;
}

int64_t WriteFileAt(std::FILE* file, uint64_t offset, const uint8_t* from, size_t length) {
    KelvaraOverlapped at = At(offset);
    unsigned long written = 0;
    return WriteFile(HandleOf(file), from, AtMostAGigabyte(length), &written, &at) != 0 ? int64_t(written) : -1;
}

// The lock goes with the handle, so the file must stay open for as long as it is to be held.
bool HoldFileAlone(std::FILE* file) {
    // An exclusive lock, refused at once where another handle holds it, on
    // one byte far past any end: the lock keeps no process from the file's
    // bytes, only from holding it too.
    constexpr unsigned long kFailImmediately = 1, kExclusive = 2;
    KelvaraOverlapped at = At(0x7FFFFFFFFFFFFFFFu);
    return LockFileEx(HandleOf(file), kFailImmediately | kExclusive, 0, 1, 0, &at) != 0;
}

int64_t DescriptorSize(int fd) {
    struct _stat64 opened;
    return _fstat64(fd, &opened) == 0 ? int64_t(opened.st_size) : -1;
}

// The stem ends at the first dot and is compared in capitals: "out/com1.tar.gz" gives COM1 and is
// reserved, while COM0 and COM10 are not matched.
bool IsReservedDeviceName(const std::string& name) {
    std::string stem = std::filesystem::path(name).filename().string();
    stem = stem.substr(0, stem.find('.'));
    // toupper is undefined for negative values other than EOF, which a plain char above 127 can
    // be, hence the cast.
    for (char& c : stem) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (stem == "NUL" || stem == "CON" || stem == "PRN" || stem == "AUX") return true;
    return stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) && stem[3] >= '1' &&
           stem[3] <= '9';
}

bool StdinIsRegularFile() {
    struct _stat64 in;
    return _fstat64(_fileno(stdin), &in) == 0 && (in.st_mode & _S_IFMT) == _S_IFREG;
}

std::FILE* CreateNewFile(const std::string& name, bool readBack) {
    // _O_EXCL makes the call fail where the name exists, so the check and the creation are one
    // step and no existing file is emptied.
    const int fd =
        _open(name.c_str(), _O_CREAT | _O_EXCL | (readBack ? _O_RDWR : _O_WRONLY) | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* file = _fdopen(fd, readBack ? "w+b" : "wb");
    if (file == nullptr) _close(fd);
    return file;
}

// Opens only what exists already, and refuses a regular file with EEXIST. The type is asked of the
// open descriptor, not of the name, so the answer holds for the very thing that would be written.
std::FILE* OpenInPlace(const std::string& name) {
    const int fd = _open(name.c_str(), _O_WRONLY | _O_BINARY);
    if (fd < 0) return nullptr;
    struct _stat64 opened;
    if (_fstat64(fd, &opened) == 0 && (opened.st_mode & _S_IFMT) == _S_IFREG) {
        _close(fd);
        errno = EEXIST;
        return nullptr;
    }
    return _fdopen(fd, "wb");
}

// Only a name already taken leads to another try; other errors end the search at once. `name`
// holds the last name tried even when null is returned.
std::FILE* CreateUniqueFile(const std::string& prefix, std::string& name) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix + std::to_string(random() % 1000000000u);
        const int fd = _open(name.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd >= 0) return _fdopen(fd, "wb");
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}
#else
bool StderrIsTerminal() { return isatty(fileno(stderr)) != 0; }
void UseBinaryStdin() {}
void UseBinaryStdout() {}
bool SeekFile(std::FILE* file, uint64_t offset) { return fseeko(file, off_t(offset), SEEK_SET) == 0; }

bool StdinIsFile(const std::string& name) {
    // An inode number is unique only within one file system, so the device has to match as well.
    // stat follows links, so a link to the input counts as the input.
    struct stat in, named;
    return fstat(STDIN_FILENO, &in) == 0 && stat(name.c_str(), &named) == 0 && in.st_dev == named.st_dev &&
           in.st_ino == named.st_ino;
}

int FileDescriptor(std::FILE* file) { return fileno(file); }

bool WriteAll(int fd, const void* data, size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, at, size);
        // A signal may interrupt the call before a byte is written; that is no failure, and the
        // same piece is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= size_t(n);
    }
    return true;
}

int64_t SeekDescriptor(int fd, int64_t offset, int whence) { return int64_t(lseek(fd, off_t(offset), whence)); }

// pread leaves the descriptor's position alone. The result is 0 at the end of the file, -1 on an
// error, and may be less than `length`.
int64_t ReadFileAt(std::FILE* file, uint64_t offset, uint8_t* into, size_t length) {
    for (;;) {
        const ssize_t n = pread(fileno(file), into, length, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        return int64_t(n);
    }
}

int64_t WriteFileAt(std::FILE* file, uint64_t offset, const uint8_t* from, size_t length) {
    for (;;) {
        const ssize_t n = pwrite(fileno(file), from, length, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        return int64_t(n);
    }
}

// LOCK_NB refuses at once instead of waiting. The lock is advisory: it stops others from taking
// it, not from reading or writing the file, and it ends when the file is closed.
bool HoldFileAlone(std::FILE* file) { return flock(fileno(file), LOCK_EX | LOCK_NB) == 0; }

int64_t DescriptorSize(int fd) {
    struct stat opened;
    return fstat(fd, &opened) == 0 ? int64_t(opened.st_size) : -1;
}

bool IsReservedDeviceName(const std::string&) { return false; }

bool StdinIsRegularFile() {
    struct stat in;
    return fstat(STDIN_FILENO, &in) == 0 && S_ISREG(in.st_mode);
}

std::FILE* CreateNewFile(const std::string& name, bool readBack) {
    // A file to be read back is opened to its owner alone (0600); another gets 0666 less the
    // umask. O_CLOEXEC keeps the descriptor out of programs started later.
    const int fd =
        open(name.c_str(), O_CREAT | O_EXCL | (readBack ? O_RDWR : O_WRONLY) | O_CLOEXEC, readBack ? 0600 : 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, readBack ? "w+b" : "wb");
    if (file == nullptr) close(fd);
    return file;
}

// Without O_CREAT and O_TRUNC: a pipe or device is written, never made or
// emptied; a regular file that took the name's place meanwhile is left alone.
std::FILE* OpenInPlace(const std::string& name) {
    // O_NOCTTY keeps a terminal opened here from becoming the process's controlling one. For a
    // named pipe the call waits until a reader has it open.
    const int fd = open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat opened;
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
        close(fd);
        // Set after close, which may change errno itself.
        errno = EEXIST;
        return nullptr;
    }
    return fdopen(fd, "wb");
}

std::FILE* CreateUniqueFile(const std::string& prefix, std::string& name) {
    std::string pattern = prefix + "XXXXXX";
    // mkstemp writes the chosen letters over the six X in place, so it needs a buffer of its own;
    // `name` is set only once the file exists.
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return nullptr;
    name = pattern;
    // mkstemp makes the file readable by its owner alone; an output gets the
    // permissions that a newly created file would have.
    const mode_t mask = umask(0);
    // umask tells the old mask only while setting a new one, so the old is put back at once. With
    // a mask of 022 the file ends up as 0644.
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return fdopen(fd, "wb");
}
#endif

namespace {

// Calls `step(offset, bytes, length)`, which reads or writes up to `length`
// bytes at `offset` and tells how many (-1 on an error), until all are done;
// false where a step fails or does nothing (a read at the end).
template <typename Byte, typename Step>
bool WholeAt(uint64_t offset, Byte* bytes, size_t length, Step step) {
    // With 10 bytes to do and a step that does 6, the offset and the pointer both move on by 6 and
    // the next step is asked for 4. A length of 0 succeeds without a step.
    while (length > 0) {
        const int64_t done = step(offset, bytes, length);
        if (done <= 0) return false;
        offset += uint64_t(done);
        bytes += done;
        length -= size_t(done);
    }
    return true;
}

}  // namespace

// After false, the front of `into` may already be filled, as when the file ends within the range.
bool ReadWholeAt(std::FILE* file, uint64_t offset, uint8_t* into, size_t length) {
    return WholeAt(offset, into, length,
                   [file](uint64_t at, uint8_t* bytes, size_t left) { return ReadFileAt(file, at, bytes, left); });
}

// After false, part of the range may already be written.
bool WriteWholeAt(std::FILE* file, uint64_t offset, const uint8_t* from, size_t length) {
    return WholeAt(offset, from, length, [file](uint64_t at, const uint8_t* bytes, size_t left) {
        return WriteFileAt(file, at, bytes, left);
    });
}

}  // namespace kelvara_tool
