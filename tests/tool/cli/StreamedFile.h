// A test input written to its file piece by piece. A child's peak memory, as
// the kernel counts it, starts from its parent's peak before the child was
// started, so a test that measures the tool never holds a large input in
// memory itself.
#pragma once

#include <unistd.h>
#include <cstdint>
#include <fstream>
#include <string>

#include "support/Bytes.h"

namespace kelvara_tool_test {

class StreamedFile {
public:
    explicit StreamedFile(const std::string& path) : path_(path), out_(path, std::ios::binary | std::ios::trunc) {}

    void Put(const kelvara_test::Bytes& bytes) {
        out_.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        size_ += bytes.size();
    }
    void Put(const std::string& text) {
        out_.write(text.data(), std::streamsize(text.size()));
        size_ += text.size();
    }
    uint64_t Size() const { return size_; }

    // Closes the file, first extending it by `zeros` bytes that take no room
    // on the disk; its path, or empty where it could not be written.
    std::string Close(uint64_t zeros = 0) {
        out_.close();
        if (out_.fail()) return "";
        if (zeros > 0 && truncate(path_.c_str(), off_t(size_ + zeros)) != 0) return "";
        return path_;
    }

private:
    std::string path_;
    std::ofstream out_;
    uint64_t size_ = 0;
};

}  // namespace kelvara_tool_test
