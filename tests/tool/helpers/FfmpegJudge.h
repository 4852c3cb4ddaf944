// FFmpeg's own tools as the judges of what kelvara writes, and as the makers
// of the recordings the tests feed it: a shell command run with what it
// printed kept, the skip where the tools or the converter are missing, and
// the check that a file decodes without a word.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "ToolRunner.h"

namespace kelvara_tool_test {

// Runs a shell command and keeps what it printed.
inline Outcome Shell(const std::string& command) {
    static int serial = 0;
    const std::string base = Scratch("shell" + std::to_string(++serial));
    Outcome run;
    const int raw = std::system((command + " >" + Quote(base + ".out") + " 2>" + Quote(base + ".err")).c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = Slurp(base + ".out");
    run.err = Slurp(base + ".err");
    return run;
}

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
