// Output files that cannot hurt the input or leave half a file behind. An
// output that is an input (the same file after links: the same device and
// inode), that two options name, or that is a block device (it may hold the
// evidence itself) is refused before anything is opened for writing, and so
// is an existing regular file unless --force is given. A regular file is
// written to a new file beside its target (after links: in the target's own
// folder) and renamed over it only once everything was written, so a failure
// leaves no partial file and the tool never truncates or deletes a file it
// did not create. "-" and /dev/stdout write to standard output; a pipe or a
// character device is written in place as the bytes come.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "Messages.h"

namespace kelvara_tool {

// How an output's bytes reach it.
enum class OutputWay {
    // A regular file: written beside the target, renamed over it at the end.
    Replace,
    // Standard output, a pipe or a character device: written as the bytes
    // come, and never rewound.
    InPlace,
    // A regular file written under its own name as the bytes come (a live
    // stream's conversion), so that what was written outlives a crash.
    Live,
};

// True for the names that mean standard output: "-" and /dev/stdout.
bool IsStandardOutput(const std::string& name);

// The one-line reason when `outputs` may not be written while `inputs` are
// read; empty when they may. Empty names are outputs not asked for.
std::string CheckOutputs(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs);

// The one-line reason when `output` is a regular file that exists already
// (after links) and may not be replaced without --force; empty otherwise.
std::string RefuseExisting(const std::string& output);

// The rules above for the outputs of one subcommand: 0 when they may be
// written; else the exit status, having said why on standard error
// (kExitUsage for a command line that cannot be done, kExitFailure for an
// existing file without `force`).
int RefuseOutputs(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs, bool force);

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { Discard(); }

    // Opens what will become `name`; false with `error`. `live` writes a
    // regular file under its own name from the first byte on (the caller has
    // decided that an existing one may go).
    bool Open(const std::string& name, std::string& error, bool live = false);
    bool Write(const void* data, size_t length);
    // Puts the written bytes in place of `name`; false with `error`.
    bool Commit(std::string& error);
    // Undoes what can be undone: a temporary file or a live file that this
    // output created is removed (the target is left as it was).
    void Discard();

    bool IsOpen() const { return file_ != nullptr; }
    OutputWay Way() const { return way_; }
    // The name the bytes go to until Commit where they go to a temporary
    // file; empty for the other ways. For writers that open it by name.
    const std::string& WritePath() const { return temporary_; }
    // The open file's descriptor, for writers that write to it themselves.
    int Descriptor() const;
    // How messages name the output.
    std::string Label() const { return OutputLabel(name_); }

private:
    bool OpenReplaced(const std::string& target, std::string& error);
    bool OpenLive(const std::string& target, std::string& error);
    // Takes `file`, opened for `target`; false with `error` where it is null.
    bool Opened(std::FILE* file, const std::string& target, OutputWay way, std::string& error);

    std::string name_;
    std::string temporary_;  // the file written until Commit renames it
    std::string target_;     // the regular file that the name leads to through its links
    std::FILE* file_ = nullptr;
    OutputWay way_ = OutputWay::Replace;
    bool toStdout_ = false;
    bool failed_ = false;
};

}  // namespace kelvara_tool
