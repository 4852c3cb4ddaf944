// FFmpeg's own tools as the judges of what kelvara writes, and as the makers
// of the recordings the tests feed it: a shell command run with what it
// printed kept, the skip where the tools or the converter are missing, and
// the check that a file decodes without a word.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Processes.h"
#include "ToolRunner.h"

namespace kelvara_tool_test {

// Skips the test where FFmpeg's tools are missing or the tool was built
// without FFmpeg's libraries.
#define REQUIRE_CONVERT()                                                                                    \
    do {                                                                                                     \
        if (Shell("(ffprobe -version && ffmpeg -version)").status != 0) GTEST_SKIP() << "no ffprobe/ffmpeg"; \
        if (Kelvara({"convert", Sample("camera.dav"), "-", "--format", "mkv"}).err.find("without FFmpeg") != \
            std::string::npos)                                                                               \
            GTEST_SKIP() << "kelvara built without FFmpeg's libraries";                                      \
    } while (0)

// ffmpeg decodes the whole file and has nothing to say.
inline void ExpectDecodesCleanly(const std::string& file) {
    const Outcome run = Shell("ffmpeg -nostdin -v error -i " + Quote(file) + " -f null -");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "") << file;
}

}  // namespace kelvara_tool_test
