// The tool on a file that changes while it is read: one that another program
// appends to is read up to the size it had when it was opened and ends
// cleanly; one that another program cuts short ends with a read error that
// names it, never with a signal; and a huge file of zeros is read through in
// constant memory and holds no stream.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "ChildRun.h"
#include "StreamedFile.h"
#include "ToolFixtures.h"

namespace kelvara_tool_test {
namespace {

// Frame `i` of a DHAV recording of frames of about 4 KiB: a key frame a
// second, 25 frames a second.
Bytes RecordingFrame(uint32_t i) {
    const uint32_t date = kelvara_test::PackDate(2024, 5, 10, 12, (i / 25 / 60) % 60, (i / 25) % 60);
    return kelvara_test::AvFrameBytes(i % 25 == 0 ? KeyFrame(i, date, 4000) : PredictedFrame(i, date, 4000));
}

std::string Recording(const std::string& name, uint32_t frames) {
    StreamedFile file(Scratch(name));
    for (uint32_t i = 0; i < frames; ++i) file.Put(RecordingFrame(i));
    return file.Close();
}

size_t CountLines(const std::string& text) {
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

TEST(ChangingFile, FileCutShortWhileReadEndsWithReadErrorNamingIt) {
    // 64 MiB of frames; the tool writes its rows into a pipe that the test
    // leaves full, so that it waits early in the file while the file is cut
    // to a quarter of its size.
    const std::string path = Recording("shrinking.dav", 16000);
    int rows[2];
    ASSERT_EQ(pipe(rows), 0);
    Child tool(KELVARA_TOOL, {"frames", "--no-progress", path}, "/dev/null", ChildOutput{rows[1]});
    close(rows[1]);
    ASSERT_TRUE(tool.Started());
    char first[4096];
    ASSERT_GT(read(rows[0], first, sizeof first), 0);  // the tool is reading
    ASSERT_EQ(truncate(path.c_str(), 16 * 1024 * 1024), 0);
    std::string output(first, sizeof first);
    char more[65536];
    for (ssize_t n; (n = read(rows[0], more, sizeof more)) > 0;) output.append(more, size_t(n));
    close(rows[0]);
    const ChildRun run = tool.Wait();
    EXPECT_EQ(run.signal, 0) << "killed by signal " << run.signal;
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(path), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("read error: the file was cut short while it was read"), std::string::npos) << run.err;
    // The rows of the frames before the cut were written.
    EXPECT_GT(CountLines(output), 2000u);
}

TEST(ChangingFile, FileThatGrowsWhileReadIsReadToItsSizeAtOpeningAndEndsCleanly) {
    constexpr uint32_t kFramesAtStart = 4000;
    const std::string path = Recording("growing.dav", kFramesAtStart);
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> appended{0};
    // Appends whole frames for as long as the tool runs.
    std::thread writer([&] {
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
        for (uint32_t next = kFramesAtStart; fd >= 0 && !stop; ++next) {
            const Bytes more = RecordingFrame(next);
            if (write(fd, more.data(), more.size()) != ssize_t(more.size())) break;
            appended += more.size();
        }
        if (fd >= 0) close(fd);
    });
    while (appended == 0) std::this_thread::yield();
    const std::string summary = Scratch("growing.json");
    const int out = open(summary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ChildRun run = Child(KELVARA_TOOL, {"info", "--json", "--no-progress", path}, "/dev/null", ChildOutput{out}).Wait();
    close(out);
    // The tool has ended while the file still grows.
    stop = true;
    writer.join();
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const nlohmann::json read = nlohmann::json::parse(Slurp(summary));
    EXPECT_GE(read["records"].get<uint64_t>(), kFramesAtStart);
    EXPECT_LT(read["bytes_read"].get<uint64_t>(), std::filesystem::file_size(path));
}

TEST(ChangingFile, HugeSparseFileOfZerosHoldsNoStreamAndIsReadInConstantMemory) {
    const std::string path = Scratch("zeros-4g.bin");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(ftruncate(fileno(file), off_t(4) << 30), 0);
    std::fclose(file);
    const ChildRun run = RunKelvara({"info", "--no-progress", path});
    std::remove(path.c_str());
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no stream recognised"), std::string::npos) << run.err;
    if (kPeaksMeasurable) {
        EXPECT_LT(run.peakKiB, 64 * 1024);
    }
}

}  // namespace
}  // namespace kelvara_tool_test
