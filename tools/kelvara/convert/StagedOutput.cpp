/*
 * Reserves a temporary file beside the target and later renames it into place or removes it.
 * Prepare comes first, the caller then writes to the reserved name, and Commit ends the work. The
 * pending flag marks a temporary file that is still owed a rename or a removal.
 */
#include "StagedOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kelvara_tool {

namespace {

// Compares device and inode, so different spellings and links to one file match. A path that does
// not exist matches nothing, which lets a new target through.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string Folder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool StagedOutput::Prepare(const std::string& target, const std::string& input, bool overwrite, std::string& error) {
    target_ = target;
    if (ToStandardOutput()) return true;
    if (input != "-" && SameFile(target, input)) {
        error = target + ": is the input; choose another output";
        return false;
    }
    struct stat existing;
    // The link itself is examined, so even a link that points nowhere counts as existing.
    if (lstat(target.c_str(), &existing) == 0 && !overwrite) {
        error = target + ": exists; give --force to overwrite it";
        return false;
    }
    // A hidden name in the target's own folder, so that the rename stays on
    // one file system; created exclusively so that no file is ever reused.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // For target "rec/out.mp4", process 812 first tries "rec/.out.mp4.812-0.part".
        temporary_ = Folder(target) + "." + BaseName(target) + "." + std::to_string(getpid()) + "-" +
                     std::to_string(attempt) + ".part";
        const int fd = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            close(fd);
            pending_ = true;
            return true;
        }
        // Only a name already taken is worth another attempt; other errors would recur.
        if (errno != EEXIST) break;
    }
    error = target + ": cannot create: " + std::strerror(errno);
    temporary_.clear();
    return false;
}

bool StagedOutput::Commit(std::string& error) {
    if (!pending_) return true;
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error = target_ + ": cannot create: " + std::strerror(errno);
        // The message is built first because removing the file may change errno.
        Discard();
        return false;
    }
    pending_ = false;
    return true;
}

// Does nothing after a successful Commit, so the destructor can call it every time.
void StagedOutput::Discard() {
    if (pending_) std::remove(temporary_.c_str());
    pending_ = false;
}

}  // namespace kelvara_tool
