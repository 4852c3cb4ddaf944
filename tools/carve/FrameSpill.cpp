#include "FrameSpill.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <type_traits>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

#include "Platform.h"

namespace kelvara_carve {

namespace {

static_assert(std::is_trivially_copyable_v<CarvedFrame>, "frames are written as they lie in memory");

// Frames read back at a time: 2 MiB.
constexpr size_t kReadFrames = (2u << 20) / sizeof(CarvedFrame);

constexpr char kSpillPrefix[] = ".kelvara-carve-frames-";

// A name no other spill of this or another carve has: the process and a
// count, and the file made only where none of that name exists.
std::string SpillName(unsigned attempt) {
    static std::atomic<unsigned> made{0};
#ifdef _WIN32
    const unsigned long process = static_cast<unsigned long>(_getpid());
#else
    const unsigned long process = static_cast<unsigned long>(getpid());
#endif
    return kSpillPrefix + std::to_string(process) + "-" + std::to_string(made++) + "-" +
           std::to_string(attempt);
}

// Makes the file at `path`, never opening one that exists.
std::FILE* CreateNew(const std::string& path) {
#ifdef _WIN32
    int handle = -1;
    if (_sopen_s(&handle, path.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY, _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0)
        return nullptr;
    std::FILE* file = _fdopen(handle, "w+b");
    if (file == nullptr) _close(handle);
#else
    const int handle = open(path.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    if (handle < 0) return nullptr;
    std::FILE* file = fdopen(handle, "w+b");
    if (file == nullptr) close(handle);
#endif
    return file;
}

}  // namespace

FrameSpill::~FrameSpill() {
    if (file_ == nullptr) return;
    std::fclose(file_);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

// A carve that was stopped leaves its spill in the output folder; the next
// one into that folder removes it. (A spill that another carve still has
// open stays readable to it where the system removes open files, and is left
// where it does not.)
void RemoveLeftSpills(const std::string& folder) {
    std::error_code failure;
    for (std::filesystem::directory_iterator entry(folder, failure), end; !failure && entry != end;
         entry.increment(failure))
        if (entry->path().filename().string().rfind(kSpillPrefix, 0) == 0) {
            std::error_code ignored;
            std::filesystem::remove(entry->path(), ignored);
        }
}

bool FrameSpill::Create(const std::string& folder, std::string& error) {
    std::error_code failure;
    if (!folder.empty()) RemoveLeftSpills(folder);
    const std::filesystem::path where =
        folder.empty() ? std::filesystem::temp_directory_path(failure) : std::filesystem::path(folder);
    for (unsigned attempt = 0; attempt < 100 && file_ == nullptr; ++attempt) {
        path_ = (where / SpillName(attempt)).string();
        file_ = CreateNew(path_);
        if (file_ == nullptr && errno != EEXIST) break;
    }
    if (file_ == nullptr) {
        error = "cannot write the carve's frames to " + path_ + ": " + std::strerror(errno);
        return false;
    }
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
    return true;
}

bool FrameSpill::Append(const CarvedFrame& frame) {
    if (std::fwrite(&frame, sizeof frame, 1, file_) != 1) failed_ = true;
    ++count_;
    return !failed_;
}

bool FrameSpill::Finish(std::string& error) {
    if (std::fflush(file_) != 0) failed_ = true;
    if (failed_) error = "cannot write the carve's frames to " + path_ + " (is the disk full?)";
    return !failed_;
}

bool FrameSpill::Read(uint64_t first, std::vector<CarvedFrame>& into) const {
    if (first + into.size() > count_) return false;
    return kelvara_tool::SeekFile(file_, first * sizeof(CarvedFrame)) &&
           std::fread(into.data(), sizeof(CarvedFrame), into.size(), file_) == into.size();
}

SpillReader::SpillReader(const FrameSpill& spill, uint64_t first, uint64_t count)
    : spill_(spill), next_(first), end_(first + count) {}

const CarvedFrame* SpillReader::Next() {
    if (at_ == buffer_.size()) {
        if (next_ >= end_ || failed_) return nullptr;
        buffer_.resize(size_t(std::min<uint64_t>(kReadFrames, end_ - next_)));
        if (!spill_.Read(next_, buffer_)) {
            failed_ = true;
            buffer_.clear();
            return nullptr;
        }
        next_ += buffer_.size();
        at_ = 0;
    }
    return &buffer_[at_++];
}

}  // namespace kelvara_carve
