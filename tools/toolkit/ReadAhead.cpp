/*
 * Reader threads claim the numbered pieces of the stretch in order and fill a ring of slots, while
 * the taker collects them in the same order through Next. Piece n goes to slot n modulo the slot
 * count, so a reader waits until the taker is done with that slot's former piece. One mutex guards
 * the counters and slot labels; the bytes are read and used outside it.
 */
#include "ReadAhead.h"

#include <algorithm>

namespace kelvara_tool {

// The piece count rounds up: 10 bytes in pieces of 4 give (10 + 3) / 4 = 3 pieces, the last of 2
// bytes.
ReadAhead::ReadAhead(ReadAt readAt, uint64_t begin, uint64_t end, size_t pieceSize, unsigned pieces, unsigned threads)
    : readAt_(std::move(readAt)),
      begin_(begin),
      end_(std::max(begin, end)),
      pieceSize_(std::max<size_t>(1, pieceSize)),
      pieceCount_((end_ - begin_ + pieceSize_ - 1) / pieceSize_),
      slots_(std::max<unsigned>(pieces, kHeldByTaker + 1)) {
    for (Slot& slot : slots_) slot.bytes.reset(new uint8_t[pieceSize_]);
    try {
        for (unsigned i = 0; i < std::max(1u, threads); ++i) threads_.emplace_back([this] { ReadPieces(); });
    } catch (...) {
        // Fewer threads than asked for read all the same; with none, the
        // error is the caller's.
        if (threads_.empty()) throw;
    }
}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void ReadAhead::ReadPieces() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // With 4 slots and nothing taken, pieces 0 and 1 may be read (1 + 2 < 4), while piece 2
        // waits for the first Next.
        changed_.wait(lock, [this] { return stopping_ || nextToRead_ >= pieceCount_ || MayRead(nextToRead_); });
        if (stopping_ || nextToRead_ >= pieceCount_) return;
        const uint64_t number = nextToRead_++;
        Slot& slot = slots_[number % slots_.size()];
        const uint64_t offset = begin_ + number * pieceSize_;
        const size_t wanted = size_t(std::min<uint64_t>(pieceSize_, end_ - offset));
        lock.unlock();
        size_t got = 0;
        bool failed = false;
        while (got < wanted) {
            const int64_t n = readAt_(offset + got, slot.bytes.get() + got, wanted - got);
            if (n <= 0) {
                failed = n < 0;
                break;
            }
            got += size_t(n);
        }
        lock.lock();
        slot.size = got;
        slot.failed = failed;
        // Set under the lock once the bytes are in, as Next waits for this label.
        slot.number = number;
        changed_.notify_all();
    }
}

ReadAhead::Piece ReadAhead::Next() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (taken_ >= pieceCount_) return Piece{end_, nullptr, 0, false, true};
    const uint64_t number = taken_;
    Slot& slot = slots_[number % slots_.size()];
    changed_.wait(lock, [&] { return slot.number == number; });
    ++taken_;
    // The slot needs no lock from here on: no reader may claim it until Next was called twice
    // more.
    lock.unlock();
    changed_.notify_all();  // the slot of the piece given back may be read into
    const uint64_t offset = begin_ + number * pieceSize_;
    const bool shorter = slot.size < pieceSize_;
    return Piece{offset, slot.bytes.get(), slot.size, slot.failed, shorter};
}

}  // namespace kelvara_tool
