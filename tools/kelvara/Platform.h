// The few places where the tool meets the operating system differently on
// Linux and Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace kelvara_tool {

// A regular file mapped into memory, privately and writable (the library may
// write a terminating zero behind a text block into the bytes it is given;
// such a write never reaches the file). Empty where mapping is not available.
struct MappedFile {
    uint8_t* data = nullptr;
    size_t size = 0;
};
MappedFile MapWholeFile(std::FILE* file, uint64_t size);
void UnmapFile(MappedFile& mapping);

// True when standard error is a terminal (the progress line is for people).
bool StderrIsTerminal();

// Standard input carries binary streams: no newline translation.
void UseBinaryStdin();

}  // namespace kelvara_tool
