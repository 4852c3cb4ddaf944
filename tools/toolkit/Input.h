// One input of the tool: a file by name, or standard input for "-". Its
// bytes are read into one reused buffer a window at a time, so that any size
// of input is read in bounded memory, and the last bytes before the window
// stay in memory with it, so that a detection window that the engine did not
// take can be offered again from a little before its end.
//
// A regular file that is read on past its first few MiB is read ahead on
// threads of its own (ReadAhead), so that copying its bytes overlaps their
// parsing.
//
// A regular file is read, never mapped: a mapped file that another program
// cuts short kills the reader with a signal, where a read simply comes up
// short. A regular file is read up to the size it had when it was opened
// (bytes appended meanwhile are left to a followed reading), and one that
// turns out shorter than that was cut while it was read: a read error.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Digest.h"
#include "Platform.h"
#include "ReadAhead.h"

namespace kelvara_tool {

class Input {
public:
    // The bytes kept in memory before those last brought: more than the
    // overlap of two detection windows.
    static constexpr uint64_t kHistory = 64 * 1024;
    // The most bytes brought at once.
    static constexpr size_t kLargestRequest = 512 * 1024;

    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input();

    // Opens `name` ("-" for standard input); on failure `error` says why.
    bool Open(const std::string& name, std::string& error);
    // Reads the `size` bytes at `bytes` as the input called `name`: a
    // recording that is already in memory. They must stay valid while the
    // input is read, and writable, as a mapped file's bytes are.
    void OpenMemory(const std::string& name, uint8_t* bytes, size_t size);

    // Reads on at the end of the input as long as it grows: the end is where
    // it has not grown for `idleSeconds` (a file that is still being written).
    void Follow(double idleSeconds);

    // Brings the `count` bytes from `offset` on into memory, offsets never
    // going back by more than kHistory; returns where they lie and sets
    // `got` to how many there are (fewer only at the end of the input, on a
    // read error, or where `count` is above kLargestRequest). The bytes stay
    // valid until the next call.
    uint8_t* Bring(uint64_t offset, size_t count, size_t& got);
    // As Bring, but may give fewer bytes (at least one, unless the input has
    // ended) where the bytes in hand end, so that none is copied to join
    // them to the next: for a reading that goes on from the end of each.
    uint8_t* BringSome(uint64_t offset, size_t count, size_t& got);

    // Digests every byte of the input once, in order, as it is first
    // brought: before the engine sees it (the engine may write a zero behind
    // a text block into the bytes it is fed).
    void DigestWith(DigestKind kind);
    // The digest of the whole input, reading what the reading left unread;
    // none where no digest was asked for or the input could not be read to
    // its end.
    std::optional<std::string> WholeDigest();
    // How many bytes the digest has taken in.
    uint64_t DigestedBytes() const { return digestedEnd_; }

    bool Failed() const;
    // Why the input failed, as the tool says it ("read error: ...").
    std::string FailureText() const;
    const std::string& Name() const { return name_; }
    // The size of a regular file; unknown for pipes and terminals.
    std::optional<uint64_t> Size() const { return size_; }

private:
    uint8_t* BringAny(uint64_t offset, size_t count, size_t& got, bool whole);
    uint8_t* BringRead(uint64_t offset, size_t count, size_t& got, bool whole);
    void MakeRoom(uint64_t offset, size_t count);
    size_t FillTarget(size_t wanted) const;
    void ReadUpTo(size_t wanted);
    void DigestNew(const uint8_t* at, uint64_t offset, size_t got);
    bool ShouldReadAhead(uint64_t offset, size_t count) const;
    void StartReadingAhead();
    void StopReadingAhead();
    uint8_t* BringAhead(uint64_t offset, size_t count, size_t& got, bool whole);
    void TakeNextPiece();
    uint64_t ReadEnd() const;

    std::FILE* file_ = nullptr;
    bool owned_ = false;
    std::string name_;
    std::optional<uint64_t> size_;
    bool inMemory_ = false;
    uint8_t* memory_ = nullptr;  // the whole input, when it is in memory
    // A regular file came to its end before the size it had when opened.
    bool cutShort_ = false;
    // Read through a buffer: the stream's bytes from bufferBegin_ on.
    std::vector<uint8_t> buffer_;
    uint64_t bufferBegin_ = 0;
    size_t bufferFill_ = 0;
    bool atEnd_ = false;
    std::optional<uint64_t> firstOffset_;  // of the first bytes asked for
    // Read ahead: the two pieces in hand, the one before (at first the
    // buffer's bytes) and the current one, which follow each other; bytes
    // asked for across the two are put together in `stitched_`.
    std::unique_ptr<ReadAhead> ahead_;
    ReadAhead::Piece before_, current_;
    std::vector<uint8_t> stitched_;
    bool aheadEnded_ = false;
    bool readError_ = false;
    std::optional<double> followIdle_;
    // The digest of the bytes before digestedEnd_.
    std::unique_ptr<Digest> digest_;
    uint64_t digestedEnd_ = 0;
    bool digestGap_ = false;  // bytes were brought past some never digested
};

}  // namespace kelvara_tool
