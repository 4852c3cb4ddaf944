/*
 * Checks output names against one another and against the inputs, then writes each output in a way
 * that suits the kind of file it leads to. RefuseOutputs has to run before OutputFile::Open, which
 * compares nothing with the inputs and asks for no --force. Write remembers a failure, and Commit
 * or Discard ends the output. The way, the two file names and the failure flag together decide
 * what is renamed or removed, so they must be kept in step.
 */
#include "SafeOutput.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Platform.h"

namespace kelvara_tool {

namespace fs = std::filesystem;

namespace {

// Two names of files that may not exist yet lead to one place.
bool SamePlace(const std::string& a, const std::string& b) {
    // SameFile settles files that exist, hard links included. Resolved paths settle the rest: with
    // an existing folder `a`, a/x and a/../a/x are one place. Where resolving fails, the plain
    // names are compared.
    if (SameFile(a, b)) return true;
    std::error_code code;
    const auto pa = fs::weakly_canonical(a, code);
    if (code) return a == b;
    const auto pb = fs::weakly_canonical(b, code);
    return code ? a == b : pa == pb;
}

// What `name` is once its links are followed; not_found where nothing is.
fs::file_type TypeOf(const std::string& name) {
    std::error_code code;
    return fs::status(name, code).type();
}

bool WrittenInPlace(fs::file_type type) { return type == fs::file_type::fifo || type == fs::file_type::character; }

// Why `name` can never be an output; empty when it can.
std::string Unwritable(const std::string& name) {
    // Each reason begins with the name, a colon and a space, which OutputFile::Open cuts off by
    // length; the two must change together.
    switch (TypeOf(name)) {
        case fs::file_type::directory: return name + ": is a directory";
        case fs::file_type::block: return name + ": is a block device (it may hold a recording); not written";
        case fs::file_type::socket: return name + ": is a socket; not written";
        default: return "";
    }
}

// The file that `name` leads to through its links, itself where it is none:
// a link's target is replaced, in the target's own folder, and the link stays.
bool FollowLinks(const std::string& name, std::string& target, std::string& error) {
    fs::path at(name);
    // The bound turns a loop of links into an error. A link to a file that does not exist yet
    // still yields that file as the target.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code code;
        if (!fs::is_symlink(fs::symlink_status(at, code))) {
            target = at.string();
            return true;
        }
        const fs::path to = fs::read_symlink(at, code);
        if (code) {
            error = "cannot follow the link: " + code.message();
            return false;
        }
        // A relative link counts from its own folder: out/last leading to day1 gives out/day1.
        at = to.is_absolute() ? to : at.parent_path() / to;
    }
    error = "cannot follow the link: too many levels of links";
    return false;
}

}  // namespace

bool IsStandardOutput(const std::string& name) { return name == "-" || name == "/dev/stdout"; }

std::string CheckOutputs(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs) {
    for (size_t i = 0; i < outputs.size(); ++i) {
        const std::string& out = outputs[i];
        if (out.empty()) continue;
        const bool toStdout = IsStandardOutput(out);
        for (size_t j = 0; j < i; ++j) {
            const std::string& other = outputs[j];
            if (other.empty()) continue;
            const bool otherToStdout = IsStandardOutput(other);
            // Standard output clashes only with itself: "-" and /dev/stdout are refused together,
            // "-" and a.mp4 are not.
            if (toStdout ? otherToStdout : !otherToStdout && SamePlace(out, other))
                return out + ": named as two outputs";
        }
        if (toStdout) continue;
        const std::string why = Unwritable(out);
        if (!why.empty()) return why;
        for (const std::string& in : inputs) {
            const bool same = in == "-" ? StdinIsFile(out) : SameFile(out, in);
            if (same) return out + ": is the input " + (in == "-" ? "(standard input)" : in) + "; not overwritten";
        }
    }
    return "";
}

std::string RefuseExisting(const std::string& output) {
    if (output.empty() || IsStandardOutput(output) || TypeOf(output) != fs::file_type::regular) return "";
    return output + ": exists; give --force to overwrite it";
}

int RefuseOutputs(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs, bool force) {
    // Checked before `force` is looked at: --force lets a file be replaced, but not an input, nor
    // one output be named twice.
    const std::string refusal = CheckOutputs(outputs, inputs);
    if (!refusal.empty()) {
        Tell(refusal);
        return kExitUsage;
    }
    if (force) return kExitSuccess;
    for (const std::string& output : outputs) {
        const std::string existing = RefuseExisting(output);
        if (!existing.empty()) {
            Tell(existing);
            return kExitFailure;
        }
    }
    return kExitSuccess;
}

bool OutputFile::Open(const std::string& name, std::string& error, bool live) {
    name_ = IsStandardOutput(name) ? "-" : name;
    if (name_ == "-") {
        UseBinaryStdout();
        file_ = stdout;
        toStdout_ = true;
        way_ = OutputWay::InPlace;
        return true;
    }
    // Pipes and devices are settled before any file is made, as renaming a new file over one would
    // put a regular file in its place.
    if (WrittenInPlace(TypeOf(name)) || IsReservedDeviceName(name)) {
        file_ = OpenInPlace(name);
        if (file_ == nullptr) {
            error = "cannot open: " + std::string(std::strerror(errno));
            return false;
        }
        way_ = OutputWay::InPlace;
        return true;
    }
    error = Unwritable(name);
    if (!error.empty()) {
        error = error.substr(name.size() + 2);  // the caller names the output
        return false;
    }
    std::string target;
    if (!FollowLinks(name, target, error)) return false;
    return live ? OpenLive(target, error) : OpenReplaced(target, error);
}

bool OutputFile::OpenReplaced(const std::string& target, std::string& error) {
    const fs::path path(target);
    // For day/a.mp4 the prefix is day/.a.mp4.kelvara-; in the target's own folder the later rename
    // need not cross file systems.
    const fs::path beside = path.parent_path() / ("." + path.filename().string() + ".kelvara-");
    return Opened(CreateUniqueFile(beside.string(), temporary_), target, OutputWay::Replace, error);
}

bool OutputFile::OpenLive(const std::string& target, std::string& error) {
    // The file is made new, so that Discard removes only a file of its own.
    std::error_code code;
    // The old file goes first, as CreateNewFile takes only a free name. Unlike the replacing way,
    // this gives up the former content at once.
    if (fs::is_regular_file(fs::symlink_status(target, code)) && !fs::remove(target, code)) {
        error = "cannot replace: " + code.message();
        return false;
    }
    return Opened(CreateNewFile(target), target, OutputWay::Live, error);
}

bool OutputFile::Opened(std::FILE* file, const std::string& target, OutputWay way, std::string& error) {
    if (file == nullptr) {
        error = "cannot create: " + std::string(std::strerror(errno));
        temporary_.clear();  // a name that was tried is not this output's file
        return false;
    }
    // The target is noted only once the file is open, so after a failed live opening Discard finds
    // nothing to remove.
    file_ = file;
    target_ = target;
    way_ = way;
    return true;
}

int OutputFile::Descriptor() const { return file_ == nullptr ? -1 : FileDescriptor(file_); }

bool OutputFile::Write(const void* data, size_t length) {
    if (file_ == nullptr) return false;
    // The failure sticks: after one short write each later Write returns false and Commit fails,
    // even if the disk has room again.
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
    // Closing writes out what the stream still buffers, so a full disk may show only here; the
    // rename has to wait for the result.
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed || failed_) {
        error = "write error";
        Discard();
        return false;
    }
    if (way_ == OutputWay::Replace && !ReplaceFile(temporary_, target_, error)) {
        Discard();
        return false;
    }
    // The names are forgotten because the destructor calls Discard, which would otherwise remove a
    // live file that was just completed.
    temporary_.clear();
    target_.clear();
    return true;
}

// Harmless to repeat: the handle and names are cleared, so a second call finds nothing to do. The
// file is closed before it is removed, as Windows generally does not delete an open one.
void OutputFile::Discard() {
    if (file_ != nullptr && !toStdout_) std::fclose(file_);
    file_ = nullptr;
    // What this output made goes; a pipe or a device keeps what it was
    // given, as nothing can take it back.
    if (way_ == OutputWay::Replace && !temporary_.empty()) std::remove(temporary_.c_str());
    if (way_ == OutputWay::Live && !target_.empty()) std::remove(target_.c_str());
    temporary_.clear();
    target_.clear();
}

}  // namespace kelvara_tool
