// Runs a shell command (FFmpeg's tools, sha256sum) and keeps what it printed.
#pragma once

#include <cstdlib>
#include <string>

#include "ToolRunner.h"

namespace kelvara_tool_test {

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

// Whether this build of kelvara computes digests (a 32-bit Linux build
// without OpenSSL's development files for its target does not).
inline bool DigestsBuilt() {
    static const bool built = Kelvara({"info", "--hash", Sample("camera.dav")}).status == 0;
    return built;
}

// The SHA-256 of a file as sha256sum prints it.
inline std::string Sha256Sum(const std::string& file) {
    const Outcome run = Shell("sha256sum " + Quote(file));
    return run.out.substr(0, run.out.find(' '));
}

}  // namespace kelvara_tool_test

// Skips the test where FFmpeg's tools are missing or the tool was built
// without FFmpeg's libraries.
#define REQUIRE_CONVERT()                                                                                    \
    do {                                                                                                     \
        if (Shell("(ffprobe -version && ffmpeg -version)").status != 0) GTEST_SKIP() << "no ffprobe/ffmpeg"; \
        if (Kelvara({"convert", Sample("camera.dav"), "-", "--format", "mkv"}).err.find("without FFmpeg") != \
            std::string::npos)                                                                               \
            GTEST_SKIP() << "kelvara built without FFmpeg's libraries";                                      \
    } while (0)

// Skips the test in a build that computes no digests.
#define REQUIRE_DIGESTS()                                                              \
    do {                                                                               \
        if (!DigestsBuilt()) GTEST_SKIP() << "kelvara built without a digest library"; \
    } while (0)
