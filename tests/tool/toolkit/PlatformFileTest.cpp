// The platform layer's files as the system gives them: a file held alone is
// refused to a second open of it until the first is closed, a read at an
// offset gives the bytes there, however the file's position stands, and a
// write at an offset lands there, past the end too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Platform.h"

namespace kelvara_tool {
namespace {

std::string ScratchPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string("kelvara-platform-") + name)).string();
}

// A file made for a test, open for reading and writing, closed and removed
// with it.
struct Scratch {
    explicit Scratch(const char* name) : path(ScratchPath(name)), file(std::fopen(path.c_str(), "w+b")) {}
    ~Scratch() {
        if (file != nullptr) std::fclose(file);
        std::filesystem::remove(path);
    }
    const std::string path;
    std::FILE* const file;
};

TEST(PlatformFile, AFileHeldAloneIsRefusedToASecondOpenUntilTheFirstIsClosed) {
    const std::string path = ScratchPath("held");
    std::FILE* first = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(first, nullptr);
    std::FILE* second = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(HoldFileAlone(first));
    EXPECT_FALSE(HoldFileAlone(second)) << "held by the first";
    // The holder still writes and reads its file.
    ASSERT_EQ(std::fwrite("state", 1, 5, first), 5u);
    ASSERT_EQ(std::fflush(first), 0);
    uint8_t read[5] = {};
    EXPECT_TRUE(ReadWholeAt(second, 0, read, sizeof read));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(read), sizeof read), "state");
    std::fclose(first);
    EXPECT_TRUE(HoldFileAlone(second)) << "free once the first is closed";
    std::fclose(second);
    std::filesystem::remove(path);
}

TEST(PlatformFile, AReadAtAnOffsetGivesTheBytesThereAndTellsTheEnd) {
    const Scratch scratch("offsets");
    std::FILE* file = scratch.file;
    ASSERT_NE(file, nullptr);
    for (int i = 0; i < 1000; ++i) std::fputc(i % 251, file);
    ASSERT_EQ(std::fflush(file), 0);
    uint8_t bytes[10];
    ASSERT_TRUE(ReadWholeAt(file, 990, bytes, sizeof bytes));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(bytes[i], (990 + i) % 251);
    ASSERT_TRUE(ReadWholeAt(file, 3, bytes, 4));
    EXPECT_EQ(bytes[0], 3);
    EXPECT_FALSE(ReadWholeAt(file, 995, bytes, sizeof bytes)) << "past the end";
    EXPECT_EQ(ReadFileAt(file, 995, bytes, sizeof bytes), 5);
}

TEST(PlatformFile, AWriteAtAnOffsetLandsThereAndTheBytesBetweenReadAsZeros) {
    const Scratch scratch("writes");
    std::FILE* file = scratch.file;
    ASSERT_NE(file, nullptr);
    const uint8_t page[4] = {1, 2, 3, 4};
    ASSERT_TRUE(WriteWholeAt(file, 8192, page, sizeof page)) << "past the end";
    ASSERT_TRUE(WriteWholeAt(file, 2, page, 2)) << "over what lies there";
    uint8_t bytes[8];
    ASSERT_TRUE(ReadWholeAt(file, 0, bytes, sizeof bytes));
    const uint8_t start[8] = {0, 0, 1, 2, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(bytes, bytes + 8, start));
    ASSERT_TRUE(ReadWholeAt(file, 8190, bytes, 6));
    const uint8_t end[6] = {0, 0, 1, 2, 3, 4};
    EXPECT_TRUE(std::equal(bytes, bytes + 6, end));
    EXPECT_FALSE(ReadWholeAt(file, 8194, bytes, 4)) << "the file ends behind the last write";
}

}  // namespace
}  // namespace kelvara_tool
