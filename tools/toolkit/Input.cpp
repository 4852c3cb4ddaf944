#include "Input.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace kelvara_tool {

namespace {

// A mapped window spans this much of the file: large enough that remapping
// costs nothing next to parsing, small enough to bound the resident set.
constexpr uint64_t kMappedWindow = 16 * 1024 * 1024;

// How often a followed file is looked at for new bytes.
constexpr std::chrono::milliseconds kFollowPoll{100};

}  // namespace

Input::~Input() {
    UnmapRange(mapped_);
    if (owned_ && file_ != nullptr) std::fclose(file_);
}

bool Input::Open(const std::string& name, std::string& error) {
    name_ = name;
    if (name == "-") {
        UseBinaryStdin();
        file_ = stdin;
        return true;
    }
    std::error_code code;
    if (std::filesystem::is_directory(name, code)) {
        error = "is a directory";
        return false;
    }
    file_ = std::fopen(name.c_str(), "rb");
    if (file_ == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    owned_ = true;
    const auto size = std::filesystem::file_size(name, code);
    if (!code && std::filesystem::is_regular_file(name, code)) {
        size_ = size;
        mapping_ = MappingAvailable() && size > 0;
    }
    return true;
}

void Input::Follow(double idleSeconds) {
    followIdle_ = idleSeconds;
    // A growing file is read through the buffer: its size is not yet known.
    mapping_ = false;
    size_.reset();
}

void Input::OpenMemory(const std::string& name, uint8_t* bytes, size_t size) {
    name_ = name;
    inMemory_ = true;
    memory_ = bytes;
    size_ = size;
}

uint8_t* Input::Bring(uint64_t offset, size_t count, size_t& got) {
    got = 0;
    if (inMemory_) {
        got = offset < *size_ ? size_t(std::min<uint64_t>(count, *size_ - offset)) : 0;
        return got > 0 ? memory_ + offset : nullptr;
    }
    uint8_t* at = mapping_ ? BringMapped(offset, count, got) : nullptr;
    if (at == nullptr && mapping_ && got > 0) {
        if (lastEnd_ == 0) {
            // A file that cannot be mapped at all (a special file) is read.
            mapping_ = false;
        } else {
            mapFailed_ = true;
            got = 0;
        }
    }
    if (!mapping_) at = BringRead(offset, count, got);
    lastEnd_ = offset + got;
    if (digest_ && got > 0) DigestNew(at, offset, got);
    return at;
}

void Input::DigestNew(const uint8_t* at, uint64_t offset, size_t got) {
    if (offset > digestedEnd_) digestGap_ = true;
    if (digestGap_ || offset + got <= digestedEnd_) return;
    const size_t seen = size_t(digestedEnd_ - offset);
    digest_->Update(at + seen, got - seen);
    digestedEnd_ = offset + got;
}

void Input::DigestWith(DigestKind kind) { digest_ = std::make_unique<Digest>(kind); }

std::optional<std::string> Input::WholeDigest() {
    if (!digest_) return std::nullopt;
    constexpr size_t kPiece = 1024 * 1024;
    size_t got = 0;
    do Bring(digestedEnd_, kPiece, got);
    while (got > 0 && !digestGap_ && !Failed());
    if (digestGap_ || Failed()) return std::nullopt;
    std::string hex = digest_->FinishHex();
    digest_.reset();
    if (hex.empty()) return std::nullopt;
    return hex;
}

uint8_t* Input::BringMapped(uint64_t offset, size_t count, size_t& got) {
    const uint64_t size = *size_;
    const uint64_t end = std::min(size, offset + count);
    got = offset < end ? size_t(end - offset) : 0;
    if (got == 0) return nullptr;  // the end of the file
    const bool inside = mapped_.data != nullptr && offset >= mapped_.offset && end <= mapped_.offset + mapped_.size;
    if (!inside) {
        UnmapRange(mapped_);
        const uint64_t alignment = MappingAlignment();
        const uint64_t from = (offset > kHistory ? offset - kHistory : 0) / alignment * alignment;
        const uint64_t to = std::min(size, std::max(end, from + kMappedWindow));
        if (to - from > SIZE_MAX) return nullptr;
        mapped_ = MapFileRange(file_, from, size_t(to - from));
        if (mapped_.data == nullptr) return nullptr;
    }
    return mapped_.data + (offset - mapped_.offset);
}

uint8_t* Input::BringRead(uint64_t offset, size_t count, size_t& got) {
    if (offset < bufferBegin_) offset = bufferBegin_;  // never asked for: more than kHistory back
    if (offset + count > bufferBegin_ + buffer_.size()) {
        // Keep the history before `offset` and make room behind it.
        const uint64_t keepFrom = std::max(bufferBegin_, offset > kHistory ? offset - kHistory : 0);
        const size_t drop = size_t(std::min<uint64_t>(keepFrom - bufferBegin_, bufferFill_));
        if (bufferFill_ > drop) std::memmove(buffer_.data(), buffer_.data() + drop, bufferFill_ - drop);
        bufferFill_ -= drop;
        bufferBegin_ += drop;
        const size_t needed = size_t(offset - bufferBegin_) + count;
        if (buffer_.size() < needed) buffer_.resize(std::max(needed, size_t(2 * kHistory)));
    }
    const size_t wanted = size_t(offset - bufferBegin_) + count;
    // Only the bytes asked for are read, so that a live stream is parsed as
    // soon as a chunk of it has come.
    auto lastGrowth = std::chrono::steady_clock::now();
    while (!atEnd_ && bufferFill_ < wanted) {
        const size_t n = std::fread(buffer_.data() + bufferFill_, 1, wanted - bufferFill_, file_);
        bufferFill_ += n;
        if (n > 0) {
            lastGrowth = std::chrono::steady_clock::now();
            continue;
        }
        const std::chrono::duration<double> idle = std::chrono::steady_clock::now() - lastGrowth;
        if (!followIdle_ || std::ferror(file_) != 0 || idle.count() >= *followIdle_) {
            atEnd_ = true;
        } else {
            std::clearerr(file_);
            std::this_thread::sleep_for(kFollowPoll);
        }
    }
    const size_t start = size_t(offset - bufferBegin_);
    got = bufferFill_ > start ? std::min(count, bufferFill_ - start) : 0;
    return buffer_.data() + std::min(start, buffer_.size());
}

bool Input::Failed() const { return mapFailed_ || (file_ != nullptr && std::ferror(file_) != 0); }

}  // namespace kelvara_tool
