// An output file written beside its target under a temporary name and renamed
// over the target once it is complete, so that a failure never leaves a
// partial page or destroys the file that was there.
#pragma once

#include <cstdio>
#include <string>

namespace kelvara_tool {

class ReplacingFile {
public:
    explicit ReplacingFile(std::string target) : target_(std::move(target)) {}
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile();  // removes the temporary file unless committed

    // Creates the temporary file; on failure `error` says why.
    bool Open(std::string& error);
    // Writes `text` and renames the file over the target.
    bool Commit(const std::string& text, std::string& error);

private:
    std::string target_, temporary_;
    std::FILE* file_ = nullptr;
};

}  // namespace kelvara_tool
