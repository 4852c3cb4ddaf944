// The few places where the tool meets the operating system differently on
// Linux and Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace kelvara_tool {

// Moves the file position of an open regular file to `offset` from its
// start, past 2 GiB too; false on failure.
bool SeekFile(std::FILE* file, uint64_t offset);

// True when standard error is a terminal (the progress line is for people).
bool StderrIsTerminal();

// Standard input and output carry binary streams: no newline translation.
void UseBinaryStdin();
void UseBinaryStdout();

// True when both names lead to one file (after links), as the operating
// system identifies files (device and inode).
bool SameFile(const std::string& a, const std::string& b);
// True when the file that standard input reads is the file `name`.
bool StdinIsFile(const std::string& name);

// Creates a new file of a fresh name beginning with `prefix` and opens it for
// binary writing; empty on failure (errno tells why).
std::FILE* CreateUniqueFile(const std::string& prefix, std::string& name);

// Creates the file `name`, which must not exist yet, and opens it for binary
// writing (and, with `readBack`, reading too, as a scratch file only its
// owner may open); null on failure (errno tells why).
std::FILE* CreateNewFile(const std::string& name, bool readBack = false);
// Opens the existing device or pipe `name` for writing as it is: nothing is
// created or truncated; null on failure (errno tells why), also when `name`
// turned out to be a regular file (EEXIST).
std::FILE* OpenInPlace(const std::string& name);
// Writes all of `data` to the descriptor `fd`; false on a write error.
bool WriteAll(int fd, const void* data, size_t size);
// Moves the descriptor's file position as lseek does; -1 on failure.
int64_t SeekDescriptor(int fd, int64_t offset, int whence);
// Reads up to `length` bytes at `offset` of an open regular file, safely
// from several threads at once: how many came (fewer only at its end), or -1
// on a read error. The file position does not move, except on Windows, where
// the system leaves it behind the bytes read: a caller that writes to the
// file after reading moves it first.
int64_t ReadFileAt(std::FILE* file, uint64_t offset, uint8_t* into, size_t length);
// The same for exactly `length` bytes, however many reads they take; false
// where the file ends before them or a read fails.
bool ReadWholeAt(std::FILE* file, uint64_t offset, uint8_t* into, size_t length);
// Writes up to `length` bytes at `offset` of an open regular file, past its
// stream's buffer (which a caller that also writes through the stream
// flushes first): how many were written, or -1 on a write error (a full
// disk). The file position moves as for a read at an offset.
int64_t WriteFileAt(std::FILE* file, uint64_t offset, const uint8_t* from, size_t length);
// The same for all of `length` bytes; false where a write fails.
bool WriteWholeAt(std::FILE* file, uint64_t offset, const uint8_t* from, size_t length);
// Holds the open file alone until it is closed (or the process ends): false
// where another open of it, in this process or another, holds it already.
bool HoldFileAlone(std::FILE* file);
// The size of the file open on `fd`; -1 where it has none.
int64_t DescriptorSize(int fd);

// True when `name` names a device by a name the system reserves for it
// whatever the folder (NUL, CON, COM1 on Windows); none elsewhere, where
// devices are files that tell their kind.
bool IsReservedDeviceName(const std::string& name);
// The descriptor of an open file, for libraries that write to it themselves.
int FileDescriptor(std::FILE* file);
// True when standard input reads a regular file (not a pipe, terminal or
// device): its end is then the end of the recording.
bool StdinIsRegularFile();

// Puts `from` in the place of `to`, replacing a file that is there.
bool ReplaceFile(const std::string& from, const std::string& to, std::string& error);

}  // namespace kelvara_tool
