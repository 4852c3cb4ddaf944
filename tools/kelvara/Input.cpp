/*
 * Opens a file or standard input behind one read interface, and for a regular file also records
 * the size and tries to map the whole of it.
 */
#include "Input.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Platform.h"

namespace kelvara_tool {

Input::~Input() {
    UnmapFile(mapped_);
    // Standard input was not opened here, so owned_ keeps it from being closed.
    if (owned_ && file_ != nullptr) std::fclose(file_);
}

bool Input::Open(const std::string& name, std::string& error) {
    name_ = name;
    if (name == "-") {
        UseBinaryStdin();
        file_ = stdin;
        return true;
    }
    std::error_code code;
    if (std::filesystem::is_directory(name, code)) {
        error = "is a directory";
        return false;
    }
    file_ = std::fopen(name.c_str(), "rb");
    if (file_ == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    owned_ = true;
    // A failure here is no error for the caller: size and mapping stay empty and reading goes
    // through file_.
    const auto size = std::filesystem::file_size(name, code);
    if (!code && std::filesystem::is_regular_file(name, code)) {
        size_ = size;
        mapped_ = MapWholeFile(file_, size);
    }
    return true;
}

size_t Input::Read(uint8_t* buffer, size_t capacity) {
    size_t got = 0;
    while (got < capacity) {
        const size_t n = std::fread(buffer + got, 1, capacity - got, file_);
        if (n == 0) break;
        got += n;
    }
    return got;
}

bool Input::Failed() const { return std::ferror(file_) != 0; }

}  // namespace kelvara_tool
