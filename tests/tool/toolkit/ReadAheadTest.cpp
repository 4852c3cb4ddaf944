// A file read ahead on threads: its pieces come in order and whole whatever
// order the threads finish in, a file that ends early or fails to read says
// so at the piece where it did, and an input read on past its first MiB
// through the pieces gives every byte in order, as a plain reading does, to
// the reading and to its digest alike.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Digest.h"
#include "Input.h"
#include "ReadAhead.h"
#include "ToolRunner.h"

namespace kelvara_tool_test {
namespace {

using kelvara_tool::ReadAhead;

std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = uint8_t(random());
    return bytes;
}

// Reads from `file`, its first `readable` bytes only (a file cut short
// there), failing at `failAt`; some pieces are slow, so that threads finish
// out of order.
ReadAhead::ReadAt FileInMemory(const std::vector<uint8_t>& file, size_t readable, size_t failAt = SIZE_MAX) {
    return [&file, readable, failAt](uint64_t offset, uint8_t* into, size_t length) -> int64_t {
        if (offset >= failAt) return -1;
        if ((offset / 1000) % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (offset >= readable) return 0;
        // Never more than 700 bytes a call: a piece takes several reads.
        const size_t n = std::min<size_t>({length, readable - size_t(offset), failAt - size_t(offset), 700});
        std::copy(file.begin() + ptrdiff_t(offset), file.begin() + ptrdiff_t(offset + n), into);
        return int64_t(n);
    };
}

TEST(ReadAhead, PiecesComeInOrderAndWholeOnAnyNumberOfThreads) {
    const std::vector<uint8_t> file = RandomBytes(100000, 1);
    const struct {
        uint64_t begin, end;
        size_t piece;
        unsigned pieces, threads;
    } cases[] = {
        {0, 100000, 4096, 3, 1},   {0, 100000, 4096, 8, 4},
        {777, 100000, 3000, 5, 3}, {0, 40960, 4096, 4, 2},  // ends on a piece's end
        {5, 6, 4096, 3, 2},                                 // one byte
        {9, 9, 4096, 3, 2},                                 // nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.begin << " to " << c.end << ", pieces of " << c.piece << ", "
                                        << c.threads << " threads");
        ReadAhead ahead(FileInMemory(file, file.size()), c.begin, c.end, c.piece, c.pieces, c.threads);
        std::vector<uint8_t> read;
        uint64_t next = c.begin;
        // The taker keeps the piece before in hand and checks it again: no
        // thread has read into it meanwhile.
        ReadAhead::Piece before;
        for (ReadAhead::Piece p = ahead.Next(); p.size > 0; p = ahead.Next()) {
            ASSERT_EQ(p.offset, next);
            EXPECT_FALSE(p.failed);
            EXPECT_EQ(p.shorter, next + p.size == c.end && p.size < c.piece);
            read.insert(read.end(), p.bytes, p.bytes + p.size);
            if (before.size > 0) {
                EXPECT_TRUE(
                    std::equal(before.bytes, before.bytes + before.size, file.begin() + ptrdiff_t(before.offset)));
            }
            before = p;
            next += p.size;
        }
        EXPECT_EQ(next, c.end);
        EXPECT_TRUE(std::equal(read.begin(), read.end(), file.begin() + ptrdiff_t(c.begin)));
        EXPECT_EQ(ahead.Next().size, 0u);  // and stays at its end
    }
}

TEST(ReadAhead, FileThatEndsEarlyOrFailsSaysSoAtThatPiece) {
    const std::vector<uint8_t> file = RandomBytes(50000, 2);
    const struct {
        const char* what;
        size_t readable, failAt;
        uint64_t lastEnd;
        bool failed;
    } cases[] = {
        {"ends inside a piece", 23456, SIZE_MAX, 23456, false},
        {"ends on a piece's end", 20480, SIZE_MAX, 20480, false},
        {"fails inside a piece", 50000, 30000, 30000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReadAhead ahead(FileInMemory(file, c.readable, c.failAt), 0, file.size(), 4096, 6, 3);
        ReadAhead::Piece p = ahead.Next();
        while (p.size == 4096 && !p.failed) p = ahead.Next();
        EXPECT_EQ(p.offset + p.size, c.lastEnd);
        EXPECT_TRUE(p.shorter);
        EXPECT_EQ(p.failed, c.failed);
    }
}

// An input of 20 MiB of random bytes, most of it read ahead.
class InputReadAhead : public testing::Test {
protected:
    void SetUp() override {
        path_ = Scratch("read-ahead.bin");
        bytes_ = RandomBytes(20 << 20, 3);
        WriteFile(path_, std::string(bytes_.begin(), bytes_.end()));
    }
    std::string path_;
    std::vector<uint8_t> bytes_;
};

TEST_F(InputReadAhead, EveryByteComesInOrderToTheReadingAndToItsDigest) {
    for (const bool some : {false, true}) {
        SCOPED_TRACE(some ? "as much as is in hand" : "whole requests");
        kelvara_tool::Input input;
        std::string error;
        ASSERT_TRUE(input.Open(path_, error)) << error;
        input.DigestWith(kelvara_tool::DigestKind::Sha256);
        std::mt19937 random(4);
        uint64_t at = 0;
        for (;;) {
            // Requests of any size up to a window, and now and then back
            // into the bytes before, as windows that overlap do.
            const size_t count = 1 + random() % kelvara_tool::Input::kLargestRequest;
            const uint64_t from = !some && at > 4096 && random() % 4 == 0 ? at - random() % 4096 : at;
            size_t got = 0;
            const uint8_t* data = some ? input.BringSome(from, count, got) : input.Bring(from, count, got);
            if (got == 0) break;
            ASSERT_LE(got, count);
            if (!some && from + count <= bytes_.size()) {
                ASSERT_EQ(got, count) << "short of the end at " << from;
            }
            ASSERT_TRUE(std::equal(data, data + got, bytes_.begin() + ptrdiff_t(from))) << "at " << from;
            at = from + got;
        }
        EXPECT_EQ(at, bytes_.size());
        EXPECT_FALSE(input.Failed());
        const std::optional<std::string> digest = input.WholeDigest();
        if (kelvara_tool::DigestAvailable()) {
            ASSERT_TRUE(digest.has_value());
            EXPECT_EQ(*digest,
                      kelvara_tool::Digest::Of(kelvara_tool::DigestKind::Sha256, bytes_.data(), bytes_.size()));
        }
    }
}

TEST_F(InputReadAhead, FileCutShortBeforeOrWhileItIsReadAheadIsAReadError) {
    for (const uint64_t cut : {uint64_t(5) << 20, uint64_t(12) << 20, (uint64_t(12) << 20) + 12345}) {
        SCOPED_TRACE(testing::Message() << "cut to " << cut);
        WriteFile(path_, std::string(bytes_.begin(), bytes_.end()));
        kelvara_tool::Input input;
        std::string error;
        ASSERT_TRUE(input.Open(path_, error)) << error;
        std::error_code code;
        std::filesystem::resize_file(path_, cut, code);
        if (code) GTEST_SKIP() << "this system does not cut a file that is open: " << code.message();
        uint64_t at = 0;
        for (size_t got = 1; got > 0; at += got) {
            const uint8_t* data = input.BringSome(at, kelvara_tool::Input::kLargestRequest, got);
            ASSERT_TRUE(std::equal(data, data + got, bytes_.begin() + ptrdiff_t(at)));
        }
        EXPECT_EQ(at, cut);
        EXPECT_TRUE(input.Failed());
        EXPECT_EQ(input.FailureText(), "read error: the file was cut short while it was read (" + std::to_string(cut) +
                                           " of its " + std::to_string(bytes_.size()) + " bytes)");
    }
}

}  // namespace
}  // namespace kelvara_tool_test
