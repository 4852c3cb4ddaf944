// An output file that appears whole or not at all: written under a temporary
// name beside the target and renamed over it at the end, so that a failure
// leaves nothing behind. An output that names the input (the same file after
// links are followed) is refused before anything is written; so is an
// existing output unless overwriting was asked for. "-" is standard output.
#pragma once

#include <string>

namespace kelvara_tool {

class StagedOutput {
public:
    StagedOutput() = default;
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;
    ~StagedOutput() { Discard(); }

    // Checks the target against the input and picks the temporary name; on
    // failure `error` is the one line to print.
    bool Prepare(const std::string& target, const std::string& input, bool overwrite, std::string& error);

    bool ToStandardOutput() const { return target_ == "-"; }
    // The name to write to: the temporary file, or "-".
    const std::string& WritePath() const { return ToStandardOutput() ? target_ : temporary_; }

    // Renames the temporary file to the target; false with `error` set when
    // that fails (the temporary file is then removed).
    bool Commit(std::string& error);
    // Removes the temporary file, if any.
    void Discard();

private:
    std::string target_, temporary_;
    bool pending_ = false;
};

}  // namespace kelvara_tool
