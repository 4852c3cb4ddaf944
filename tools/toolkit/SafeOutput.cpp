#include "SafeOutput.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Platform.h"

namespace kelvara_tool {

namespace {

// Two names of files that may not exist yet lead to one place.
bool SamePlace(const std::string& a, const std::string& b) {
    if (SameFile(a, b)) return true;
    std::error_code code;
    const auto pa = std::filesystem::weakly_canonical(a, code);
    if (code) return a == b;
    const auto pb = std::filesystem::weakly_canonical(b, code);
    return code ? a == b : pa == pb;
}

}  // namespace

std::string CheckOutputs(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs) {
    for (size_t i = 0; i < outputs.size(); ++i) {
        const std::string& out = outputs[i];
        if (out.empty()) continue;
        for (size_t j = 0; j < i; ++j)
            if (!outputs[j].empty() &&
                (out == "-" ? outputs[j] == "-" : outputs[j] != "-" && SamePlace(out, outputs[j])))
                return out + ": named as two outputs";
        if (out == "-") continue;
        std::error_code code;
        if (std::filesystem::is_directory(out, code)) return out + ": is a directory";
        for (const std::string& in : inputs) {
            const bool same = in == "-" ? StdinIsFile(out) : SameFile(out, in);
            if (same) return out + ": is the input " + (in == "-" ? "(standard input)" : in) + "; not overwritten";
        }
    }
    return "";
}

std::string RefuseExisting(const std::string& output) {
    std::error_code code;
    if (output.empty() || output == "-" || !std::filesystem::exists(std::filesystem::symlink_status(output, code)))
        return "";
    return output + ": exists; give --force to overwrite it";
}

bool OutputFile::Open(const std::string& name, std::string& error) {
    name_ = name;
    if (name == "-") {
        UseBinaryStdout();
        file_ = stdout;
        toStdout_ = true;
        return true;
    }
    const std::filesystem::path target(name);
    const std::filesystem::path beside = target.parent_path() / ("." + target.filename().string() + ".kelvara-");
    file_ = CreateUniqueFile(beside.string(), temporary_);
    if (file_ == nullptr) {
        error = "cannot create: " + std::string(std::strerror(errno));
        return false;
    }
    return true;
}

bool OutputFile::Write(const void* data, size_t length) {
    if (file_ == nullptr) return false;
    if (length > 0 && std::fwrite(data, 1, length, file_) != length) failed_ = true;
    return !failed_;
}

bool OutputFile::Commit(std::string& error) {
    if (file_ == nullptr) return true;
    if (toStdout_) {
        file_ = nullptr;
        if (std::fflush(stdout) != 0 || failed_) {
            error = "write error";
            return false;
        }
        return true;
    }
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed || failed_) {
        error = "write error";
        Discard();
        return false;
    }
    if (!ReplaceFile(temporary_, name_, error)) {
        Discard();
        return false;
    }
    temporary_.clear();
    return true;
}

void OutputFile::Discard() {
    if (file_ != nullptr && !toStdout_) std::fclose(file_);
    file_ = nullptr;
    if (!temporary_.empty()) std::remove(temporary_.c_str());
    temporary_.clear();
}

}  // namespace kelvara_tool
