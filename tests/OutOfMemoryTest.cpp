// Memory that runs out at any allocation: the exports answer with their
// failure values, nothing leaks, and the handle stays usable afterwards.
// Every allocation of the library goes through operator new, which this
// program replaces with one that can be told to fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "KelvaraModule.h"
#include "support/FrameCollector.h"
#include "support/StartCodeBuilder.h"

namespace {

long allocationsLeft = -1;  // -1: no limit

void* Allocate(std::size_t size) {
    if (allocationsLeft == 0) return nullptr;
    if (allocationsLeft > 0) --allocationsLeft;
    return std::malloc(size == 0 ? 1 : size);
}

// Lets the next `count` allocations succeed and fails all after them.
struct FailAfter {
    explicit FailAfter(long count) { allocationsLeft = count; }
    ~FailAfter() { allocationsLeft = -1; }
};

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace kelvara_test;

namespace {

// More frames than the pool's first hundred records, in one chunk, so the
// pool must grow while the chunk is parsed.
Bytes ManyFrames(uint32_t count) {
    PictureHeader key;
    Bytes s = PictureFrame(kVariant0.key, key, Filler(20));
    for (uint32_t i = 1; i < count; ++i) Append(s, PFrame(kVariant0.p, uint8_t(i), Filler(20, i)));
    Append(s, StartCode(0xFB));
    Append(s, Filler(12));
    return s;
}

size_t Drain(void* h) {
    size_t n = 0;
    while (STREAM_PARSER_GetNextFrame(h) != nullptr) ++n;
    return n;
}

}  // namespace

TEST(OutOfMemory, CreateFailsCleanlyAtEveryAllocation) {
    for (long ok = 0; ok < 120; ++ok) {
        void* h = nullptr;
        {
            FailAfter limit(ok);
            h = STREAM_PARSER_Create(4, 0);
        }
        if (h != nullptr) {
            EXPECT_GE(ok, 100) << "a handle needs its work buffer, itself, its parser and 100 records";
            STREAM_PARSER_Destroy(h);
            return;
        }
    }
    FAIL() << "Create never succeeded";
}

TEST(OutOfMemory, GrowingThePoolFailsTheCallAndTheHandleRecovers) {
    void* h = STREAM_PARSER_Create(4, 0);
    ASSERT_NE(h, nullptr);
    Bytes stream = ManyFrames(150);
    {
        FailAfter limit(0);
        EXPECT_EQ(STREAM_PARSER_InputData(h, stream.data(), uint32_t(stream.size())), -1);
    }
    EXPECT_EQ(STREAM_PARSER_GetStreamType(h), 4);
    Bytes again = ManyFrames(150);
    EXPECT_EQ(STREAM_PARSER_InputData(h, again.data(), uint32_t(again.size())), 0);
    EXPECT_EQ(Drain(h), 150u);
    STREAM_PARSER_Destroy(h);
}

TEST(OutOfMemory, ResetThatCannotBuildAParserLeavesAProbingHandle) {
    void* h = STREAM_PARSER_Create(4, 1);
    ASSERT_NE(h, nullptr);
    {
        FailAfter limit(0);
        EXPECT_EQ(STREAM_PARSER_Reset(h, 0, 4), -1);
    }
    EXPECT_EQ(STREAM_PARSER_GetStreamType(h), 0);
    EXPECT_EQ(STREAM_PARSER_GetNextFrame(h), nullptr);
    // Asked again with memory to spare, the handle gets its start-code parser.
    EXPECT_EQ(STREAM_PARSER_Reset(h, 0, 4), -1);
    EXPECT_EQ(STREAM_PARSER_GetStreamType(h), 4);
    STREAM_PARSER_Destroy(h);
}
