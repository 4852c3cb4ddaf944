#include "Input.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace kelvara_tool {

namespace {

// A regular file is read ahead into a buffer of this much beyond the history:
// few enough reads that their cost is nothing next to parsing, little enough
// to bound the resident set.
constexpr size_t kReadAhead = 256 * 1024;

// How often a followed file is looked at for new bytes.
constexpr std::chrono::milliseconds kFollowPoll{100};

}  // namespace

Input::~Input() {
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
    if (!code && std::filesystem::is_regular_file(name, code)) size_ = size;
    return true;
}

void Input::Follow(double idleSeconds) {
    followIdle_ = idleSeconds;
    // A growing file is read as long as it grows: its size is not yet known.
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
    uint8_t* at = BringRead(offset, count, got);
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

uint8_t* Input::BringRead(uint64_t offset, size_t count, size_t& got) {
    if (offset < bufferBegin_) offset = bufferBegin_;  // never asked for: more than kHistory back
    if (offset + count > bufferBegin_ + buffer_.size()) MakeRoom(offset, count);
    const size_t start = size_t(offset - bufferBegin_);
    ReadUpTo(FillTarget(start + count));
    got = bufferFill_ > start ? std::min(count, bufferFill_ - start) : 0;
    return buffer_.data() + std::min(start, buffer_.size());
}

// Keeps the history before `offset` and makes room behind it for `count`
// bytes and, for a regular file, the read-ahead.
void Input::MakeRoom(uint64_t offset, size_t count) {
    const uint64_t keepFrom = std::max(bufferBegin_, offset > kHistory ? offset - kHistory : 0);
    // A regular file read from far past the bytes in hand (a glance at its
    // last frames) is read on from there, never through the bytes between.
    if (size_ && *size_ > 0 && keepFrom > bufferBegin_ + bufferFill_ && SeekFile(file_, keepFrom)) {
        bufferBegin_ = keepFrom;
        bufferFill_ = 0;
    }
    const size_t drop = size_t(std::min<uint64_t>(keepFrom - bufferBegin_, bufferFill_));
    if (bufferFill_ > drop) std::memmove(buffer_.data(), buffer_.data() + drop, bufferFill_ - drop);
    bufferFill_ -= drop;
    bufferBegin_ += drop;
    const size_t needed = size_t(offset - bufferBegin_) + count + (size_ ? kReadAhead : 0);
    if (buffer_.size() < needed) buffer_.resize(std::max(needed, size_t(2 * kHistory)));
}

// How far the buffer is filled for `wanted` bytes: a regular file as far as
// the buffer holds, up to the size it had when it was opened; a pipe or a
// followed file only to the bytes asked for, so that a live stream is parsed
// as soon as a chunk of it has come.
size_t Input::FillTarget(size_t wanted) const {
    if (!size_ || *size_ == 0) return wanted;  // a special file may say 0 and yet hold bytes
    const uint64_t left = *size_ > bufferBegin_ ? *size_ - bufferBegin_ : 0;
    return size_t(std::min<uint64_t>(buffer_.size(), left));
}

void Input::ReadUpTo(size_t wanted) {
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
            // A regular file that ends before its size at opening was cut
            // short while it was read.
            cutShort_ = size_ && std::ferror(file_) == 0 && bufferBegin_ + bufferFill_ < *size_;
        } else {
            std::clearerr(file_);
            std::this_thread::sleep_for(kFollowPoll);
        }
    }
}

bool Input::Failed() const { return cutShort_ || (file_ != nullptr && std::ferror(file_) != 0); }

std::string Input::FailureText() const {
    if (cutShort_)
        return "read error: the file was cut short while it was read (" + std::to_string(bufferBegin_ + bufferFill_) +
               " of its " + std::to_string(*size_) + " bytes)";
    return "read error";
}

}  // namespace kelvara_tool
