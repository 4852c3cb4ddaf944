// Reads a stretch of a file ahead of the one who takes its bytes, in pieces,
// on threads of their own. Copying a file's bytes out of the system's cache
// costs about as much as parsing them; done beside the parse, on two threads,
// it no longer adds to the parse's time. The pieces are few buffers, reused,
// so the memory is bounded whatever the file's size.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvara_tool {

class ReadAhead {
public:
    // Reads up to `length` bytes at `offset` into `into`: how many came
    // (fewer only at the file's end), or -1 on a read error. Called on
    // several threads at once.
    using ReadAt = std::function<int64_t(uint64_t offset, uint8_t* into, size_t length)>;

    struct Piece {
        uint64_t offset = 0;
        uint8_t* bytes = nullptr;  // writable, as the engine may write into what it is fed
        size_t size = 0;
        bool failed = false;  // a read error at its end
        // Fewer bytes than the piece was to hold: the file ended early (or
        // the piece is the stretch's last).
        bool shorter = false;
    };

    // Reads [begin, end) in pieces of `pieceSize`, at most `pieces` of them
    // in memory at once (at least three: the two its taker holds and one
    // being read), on `threads` threads. Throws std::system_error where no
    // thread can be started.
    ReadAhead(ReadAt readAt, uint64_t begin, uint64_t end, size_t pieceSize, unsigned pieces, unsigned threads);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Waits for the next piece in order; an empty one behind the last. The
    // piece stays valid until the call after next: its taker may keep the
    // last two in hand.
    Piece Next();

private:
    struct Slot {
        // Left unfilled until read into: its pages are first touched by the
        // thread that reads, beside the parse.
        std::unique_ptr<uint8_t[]> bytes;
        uint64_t number = UINT64_MAX;  // the piece it holds, once read
        size_t size = 0;
        bool failed = false;
    };
    static constexpr uint64_t kHeldByTaker = 2;

    void ReadPieces();
    // True when piece `number` may be read into its slot: its taker gave
    // back the piece that slot held.
    bool MayRead(uint64_t number) const { return number + kHeldByTaker < taken_ + slots_.size(); }

    ReadAt readAt_;
    uint64_t begin_, end_;
    size_t pieceSize_;
    uint64_t pieceCount_;
    std::vector<Slot> slots_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t nextToRead_ = 0;
    uint64_t taken_ = 0;
    bool stopping_ = false;
};

}  // namespace kelvara_tool
