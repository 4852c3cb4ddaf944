// Digests around the tool: whether this build computes them, and a file's
// SHA-256 as sha256sum prints it; with the shell commands and FFmpeg's tools
// of the helpers it includes.
#pragma once

#include <string>

#include "FfmpegJudge.h"
#include "Processes.h"
#include "ToolRunner.h"

namespace kelvara_tool_test {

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

// Skips the test in a build that computes no digests.
#define REQUIRE_DIGESTS()                                                              \
    do {                                                                               \
        if (!DigestsBuilt()) GTEST_SKIP() << "kelvara built without a digest library"; \
    } while (0)
