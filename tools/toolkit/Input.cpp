#include "Input.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

namespace kelvara_tool {

namespace {

// A regular file is read ahead into a buffer of this much beyond the history:
// few enough reads that their cost is nothing next to parsing, little enough
// to bound the resident set.
constexpr size_t kReadAhead = 256 * 1024;

// A reading that goes on past this much of a regular file from where it
// began is read ahead: a glance at a file's first or last MiB, and a small
// file, cost no threads.
constexpr uint64_t kReadPlainly = 8 * 1024 * 1024;
// The pieces read ahead: each as large as the largest request, so that a
// request spans at most two; sixteen in memory; up to four threads (one
// processor left to the parse), which together copy a file out of the
// system's cache faster than the parse takes it.
constexpr size_t kPiece = Input::kLargestRequest;
constexpr unsigned kPieces = 16;

unsigned ReadingThreads() {
    const unsigned processors = std::thread::hardware_concurrency();
    return std::clamp(processors > 1 ? processors - 1 : 1u, 1u, 4u);
}

// How often a followed file is looked at for new bytes.
constexpr std::chrono::milliseconds kFollowPoll{100};

}  // namespace

Input::~Input() {
    ahead_.reset();  // its threads read the file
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

uint8_t* Input::Bring(uint64_t offset, size_t count, size_t& got) { return BringAny(offset, count, got, true); }

uint8_t* Input::BringSome(uint64_t offset, size_t count, size_t& got) { return BringAny(offset, count, got, false); }

uint8_t* Input::BringAny(uint64_t offset, size_t count, size_t& got, bool whole) {
    got = 0;
    if (inMemory_) {
        got = offset < *size_ ? size_t(std::min<uint64_t>(count, *size_ - offset)) : 0;
        return got > 0 ? memory_ + offset : nullptr;
    }
    uint8_t* at = BringRead(offset, count, got, whole);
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
    size_t got = 0;
    do Bring(digestedEnd_, kLargestRequest, got);
    while (got > 0 && !digestGap_ && !Failed());
    if (digestGap_ || Failed()) return std::nullopt;
    std::string hex = digest_->FinishHex();
    digest_.reset();
    if (hex.empty()) return std::nullopt;
    return hex;
}

uint8_t* Input::BringRead(uint64_t offset, size_t count, size_t& got, bool whole) {
    if (!firstOffset_) firstOffset_ = offset;
    // A jump past the bytes read ahead (never made by a reading going on) is
    // read plainly from there.
    if (ahead_ && offset > current_.offset + current_.size) StopReadingAhead();
    if (!ahead_ && ShouldReadAhead(offset, count)) StartReadingAhead();
    if (ahead_) return BringAhead(offset, count, got, whole);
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

bool Input::ShouldReadAhead(uint64_t offset, size_t count) const {
    const uint64_t inHand = bufferBegin_ + bufferFill_;
    return size_ && *size_ > inHand && !followIdle_ && !atEnd_ && offset <= inHand && offset + count > inHand &&
           inHand - *firstOffset_ >= kReadPlainly;
}

void Input::StartReadingAhead() {
    std::FILE* file = file_;
    const uint64_t from = bufferBegin_ + bufferFill_;
    try {
        ahead_ = std::make_unique<ReadAhead>(
            [file](uint64_t offset, uint8_t* into, size_t length) { return ReadFileAt(file, offset, into, length); },
            from, *size_, kPiece, kPieces, ReadingThreads());
    } catch (const std::system_error&) {
        return;  // no thread to be had: read on plainly
    }
    aheadEnded_ = false;
    before_ = ReadAhead::Piece{bufferBegin_, buffer_.data(), bufferFill_, false, false};
    current_ = ReadAhead::Piece{from, nullptr, 0, false, false};
}

// Back to reading plainly, from the end of the bytes read ahead.
void Input::StopReadingAhead() {
    const uint64_t end = current_.offset + current_.size;
    ahead_.reset();
    bufferBegin_ = end;
    bufferFill_ = 0;
    if (!SeekFile(file_, end)) readError_ = true;
}

void Input::TakeNextPiece() {
    ReadAhead::Piece next = ahead_->Next();
    if (current_.size > 0) before_ = current_;
    current_ = next;
    if (next.failed || next.shorter) {
        aheadEnded_ = true;
        readError_ = next.failed;
        // A regular file that ends before its size at opening was cut short
        // while it was read.
        cutShort_ = !next.failed && next.offset + next.size < *size_;
    }
}

uint8_t* Input::BringAhead(uint64_t offset, size_t count, size_t& got, bool whole) {
    count = std::min(count, kPiece);
    if (offset < before_.offset) offset = before_.offset;  // never asked for: further back than the pieces in hand
    // Some bytes are enough where the piece before holds them.
    if (!whole && offset < current_.offset) count = std::min<size_t>(count, size_t(current_.offset - offset));
    while (!aheadEnded_ && offset + count > current_.offset + current_.size) {
        TakeNextPiece();
        if (!whole && offset < current_.offset) count = std::min<size_t>(count, size_t(current_.offset - offset));
    }
    const uint64_t end = current_.offset + current_.size;
    got = offset < end ? size_t(std::min<uint64_t>(count, end - offset)) : 0;
    if (offset >= current_.offset)
        return current_.bytes == nullptr ? buffer_.data() : current_.bytes + (offset - current_.offset);
    if (offset + got <= current_.offset) return before_.bytes + (offset - before_.offset);
    // Across the two pieces: put together.
    const size_t first = size_t(current_.offset - offset);
    stitched_.resize(got);
    std::memcpy(stitched_.data(), before_.bytes + (offset - before_.offset), first);
    std::memcpy(stitched_.data() + first, current_.bytes, got - first);
    return stitched_.data();
}

uint64_t Input::ReadEnd() const { return ahead_ ? current_.offset + current_.size : bufferBegin_ + bufferFill_; }

bool Input::Failed() const { return cutShort_ || readError_ || (file_ != nullptr && std::ferror(file_) != 0); }

std::string Input::FailureText() const {
    if (cutShort_)
        return "read error: the file was cut short while it was read (" + std::to_string(ReadEnd()) + " of its " +
               std::to_string(*size_) + " bytes)";
    return "read error";
}

}  // namespace kelvara_tool
