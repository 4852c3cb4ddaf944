#include "ReplacingFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kelvara_tool {

namespace fs = std::filesystem;

ReplacingFile::~ReplacingFile() {
    if (file_ != nullptr) std::fclose(file_);
    if (!temporary_.empty()) {
        std::error_code ignored;
        fs::remove(temporary_, ignored);
    }
}

bool ReplacingFile::Open(std::string& error) {
    std::error_code code;
    if (fs::is_directory(target_, code)) {
        error = "is a directory";
        return false;
    }
    // A name beside the target that no file has yet, so that nothing of the
    // user's is overwritten before the page is complete.
    for (int attempt = 0; attempt < 100 && temporary_.empty(); ++attempt) {
        const std::string name = target_ + ".part" + (attempt == 0 ? "" : std::to_string(attempt));
        if (!fs::exists(name, code)) temporary_ = name;
    }
    if (temporary_.empty()) {
        error = "no free name for a temporary file beside it";
        return false;
    }
    file_ = std::fopen(temporary_.c_str(), "wb");
    if (file_ == nullptr) {
        error = std::strerror(errno);
        temporary_.clear();
        return false;
    }
    return true;
}

bool ReplacingFile::Commit(const std::string& text, std::string& error) {
    const bool written = std::fwrite(text.data(), 1, text.size(), file_) == text.size();
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!written || !closed) {
        error = "write error";
        return false;
    }
    std::error_code code;
    fs::rename(temporary_, target_, code);
    if (code) {
        // Where renaming cannot replace a file, the old page goes first.
        std::error_code ignored;
        fs::remove(target_, ignored);
        code.clear();
        fs::rename(temporary_, target_, code);
    }
    if (code) {
        error = code.message();
        return false;
    }
    temporary_.clear();
    return true;
}

}  // namespace kelvara_tool
