// A recording already in memory is read as the same recording in a file: the
// same summary, with its findings and its incomplete tail, in every chunk
// size and reading mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Input.h"
#include "Recording.h"
#include "Summary.h"
#include "ToolRunner.h"

namespace kelvara_tool_test {
namespace {

using kelvara_tool::ReadingMode;

nlohmann::ordered_json SummaryOf(kelvara_tool::Input* memory, const std::string& file,
                                 const kelvara_tool::RecordingOptions& options) {
    kelvara_tool::Summary summary(3.0);
    kelvara_tool::Recording recording;
    std::string error;
    auto add = [&summary](const kelvara_tool::FrameFacts& f, int32_t) { summary.Add(f); };
    const bool read = memory ? kelvara_tool::ReadRecording(*memory, options, add, recording, error)
                             : kelvara_tool::ReadRecording(file, options, add, recording, error);
    EXPECT_TRUE(read) << error;
    summary.Finish(file, recording.read, recording.tail, recording.aviHandler);
    return summary.Document();
}

TEST(MemoryInput, RecordingInMemoryReadsAsTheSameFile) {
    // The DHAV sample cut inside a frame and with a run of bytes taken out,
    // and the AVI sample.
    std::string damaged = Slurp(Sample("camera.dav"));
    damaged.erase(50000, 7000);
    damaged.resize(120001);
    WriteFile(Scratch("memory-damaged.dav"), damaged);
    for (const std::string& file : {Scratch("memory-damaged.dav"), Sample("camera.avi")}) {
        std::string bytes = Slurp(file);
        for (size_t chunk : {size_t(1000), size_t(65536), size_t(1) << 20}) {
            for (ReadingMode mode : {ReadingMode::kComplete, ReadingMode::kImmediate}) {
                SCOPED_TRACE(file + " chunk " + std::to_string(chunk));
                kelvara_tool::RecordingOptions options;
                options.read.chunkSize = chunk;
                options.read.mode = mode;
                kelvara_tool::Input memory;
                memory.OpenMemory(file, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
                const auto fromMemory = SummaryOf(&memory, file, options);
                EXPECT_EQ(fromMemory, SummaryOf(nullptr, file, options));
                EXPECT_GT(fromMemory["records"].get<uint64_t>(), 100u);
            }
        }
    }
}

TEST(MemoryInput, EmptyMemoryIsAnEmptyInput) {
    kelvara_tool::Input memory;
    memory.OpenMemory("nothing", nullptr, 0);
    kelvara_tool::Recording recording;
    std::string error;
    EXPECT_FALSE(kelvara_tool::ReadRecording(
        memory, {}, [](const kelvara_tool::FrameFacts&, int32_t) {}, recording, error));
    EXPECT_EQ(error, "empty input");
}

}  // namespace
}  // namespace kelvara_tool_test
