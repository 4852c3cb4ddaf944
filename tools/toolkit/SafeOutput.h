// Output files that cannot hurt the input or leave half a file behind. An
// output that is an input (the same file after links: the same device and
// inode), or that two options name, is refused before anything is opened for
// writing. An output is written to a new file beside its target and renamed
// over it only once everything was written, so a failure leaves no partial
// file and the tool never truncates or deletes a file it did not create. "-"
// writes to standard output.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "Messages.h"

namespace kelvara_tool {

// The one-line reason when `outputs` may not be written while `inputs` are
// read; empty when they may. Empty names are outputs not asked for.
std::string CheckOutputs(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs);

// The one-line reason when `output` exists already and may not be replaced
// (a subcommand that overwrites only when asked); empty when it does not.
std::string RefuseExisting(const std::string& output);

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { Discard(); }

    // Opens the file that will become `name`; false with `error`.
    bool Open(const std::string& name, std::string& error);
    bool Write(const void* data, size_t length);
    // Puts the written bytes in place of `name`; false with `error`.
    bool Commit(std::string& error);
    // Removes what was written (the target is left as it was).
    void Discard();

    bool IsOpen() const { return file_ != nullptr; }
    bool ToStandardOutput() const { return toStdout_; }
    // The name the bytes go to until Commit: the temporary file, or "-".
    // For writers that open the file by name themselves.
    std::string WritePath() const { return toStdout_ ? "-" : temporary_; }
    // How messages name the output.
    std::string Label() const { return OutputLabel(name_); }

private:
    std::string name_, temporary_;
    std::FILE* file_ = nullptr;
    bool toStdout_ = false;
    bool failed_ = false;
};

}  // namespace kelvara_tool
