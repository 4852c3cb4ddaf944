// One input of the tool: a file by name, or standard input for "-".
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "Platform.h"

namespace kelvara_tool {

class Input {
public:
    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input();

    // Opens `name` ("-" for standard input); on failure `error` says why.
    bool Open(const std::string& name, std::string& error);

    // Reads up to `capacity` bytes, fewer only at the end of the input or on
    // a read error; 0 at the end.
    size_t Read(uint8_t* buffer, size_t capacity);

    bool Failed() const;
    const std::string& Name() const { return name_; }
    // The size of a regular file; unknown for pipes and terminals.
    std::optional<uint64_t> Size() const { return size_; }
    // The whole of a regular file in memory, where the platform can map it,
    // so that its bytes are fed to the library where they lie instead of
    // being copied into a buffer first; empty otherwise.
    const MappedFile& Mapped() const { return mapped_; }

private:
    std::FILE* file_ = nullptr;
    bool owned_ = false;
    std::string name_;
    std::optional<uint64_t> size_;
    MappedFile mapped_;
};

}  // namespace kelvara_tool
