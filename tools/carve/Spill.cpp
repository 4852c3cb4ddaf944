#include "Spill.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "Platform.h"

namespace kelvara_carve {

namespace {

unsigned long ThisProcess() {
#ifdef _WIN32
    return static_cast<unsigned long>(_getpid());
#else
    return static_cast<unsigned long>(getpid());
#endif
}

// ".kelvara-carve-frames-": the names of one kind of spill begin so.
std::string SpillPrefix(const std::string& kind) { return ".kelvara-carve-" + kind + "-"; }

// A name no other spill of this or another carve has: the process and a
// count, and the file made only where none of that name exists.
std::string SpillName(const std::string& kind, unsigned attempt) {
    static std::atomic<unsigned> made{0};
    return SpillPrefix(kind) + std::to_string(ThisProcess()) + "-" + std::to_string(made++) + "-" +
           std::to_string(attempt);
}

// A carve that was stopped leaves its spills in the output folder; the next
// one into that folder removes them. This process's own spills of the kind
// (of another image it carves) are left. (A spill that another carve still
// has open stays readable to it where the system removes open files, and is
// left where it does not.)
void RemoveLeftSpills(const std::string& folder, const std::string& kind) {
    const std::string prefix = SpillPrefix(kind), own = prefix + std::to_string(ThisProcess()) + "-";
    std::error_code failure;
    for (std::filesystem::directory_iterator entry(folder, failure), end; !failure && entry != end;
         entry.increment(failure)) {
        const std::string name = entry->path().filename().string();
        if (name.rfind(prefix, 0) == 0 && name.rfind(own, 0) != 0) {
            std::error_code ignored;
            std::filesystem::remove(entry->path(), ignored);
        }
    }
}

}  // namespace

ScratchFile::~ScratchFile() {
    if (file_ == nullptr) return;
    std::fclose(file_);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

bool ScratchFile::Create(const std::string& folder, const std::string& kind, std::string& error) {
    std::error_code failure;
    if (!folder.empty()) RemoveLeftSpills(folder, kind);
    const std::filesystem::path where =
        folder.empty() ? std::filesystem::temp_directory_path(failure) : std::filesystem::path(folder);
    for (unsigned attempt = 0; attempt < 100 && file_ == nullptr; ++attempt) {
        path_ = (where / SpillName(kind, attempt)).string();
        file_ = kelvara_tool::CreateNewFile(path_, true);
        if (file_ == nullptr && errno != EEXIST) break;
    }
    if (file_ == nullptr) {
        error = "cannot write the carve's " + kind + " to " + path_ + ": " + std::strerror(errno);
        return false;
    }
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
    return true;
}

bool ScratchFile::Append(const void* record, size_t length) {
    if (readSinceWritten_) {
        if (std::fseek(file_, 0, SEEK_END) != 0) failed_ = true;
        readSinceWritten_ = false;
    }
    if (std::fwrite(record, 1, length, file_) != length) failed_ = true;
    unwritten_ = true;
    return !failed_;
}

bool ScratchFile::Finish(std::string& error) {
    if (std::fflush(file_) != 0) failed_ = true;
    unwritten_ = false;
    if (failed_) error = "cannot write the carve's scratch file " + path_ + " (is the disk full?)";
    return !failed_;
}

// The records are read where they lie: a stretch of a few records read
// through the stream after a seek would bring a whole buffer each time.
bool ScratchFile::Read(uint64_t at, void* into, size_t length) {
    if (unwritten_) {
        if (std::fflush(file_) != 0) failed_ = true;
        unwritten_ = false;
    }
    readSinceWritten_ = true;
    return !failed_ && kelvara_tool::ReadWholeAt(file_, at, static_cast<uint8_t*>(into), length);
}

bool ScratchFile::WriteAt(uint64_t at, const void* from, size_t length) {
    if (unwritten_) {
        if (std::fflush(file_) != 0) failed_ = true;
        unwritten_ = false;
    }
    readSinceWritten_ = true;
    if (!failed_ && !kelvara_tool::WriteWholeAt(file_, at, static_cast<const uint8_t*>(from), length)) failed_ = true;
    return !failed_;
}

}  // namespace kelvara_carve
