// Runs the headless Chromium of the machine on a page: its DOM after the
// page's scripts ran, or a screenshot. Every run gets a fresh profile and
// stays off the network (no background fetches, updates or sync).
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "ToolRunner.h"

namespace kelvara_tool_test {

inline std::string ChromiumProgram() {
    for (const char* candidate : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (access(candidate, X_OK) == 0) return candidate;
    return "";
}

// Runs Chromium with `args` after the common flags; standard output in `out`.
inline int RunChromium(const std::string& args, std::string& out) {
    static int serial = 0;
    const std::string profile = Scratch("chromium-profile-" + std::to_string(++serial));
    std::filesystem::remove_all(profile);
    std::string command = "timeout 120 " + Quote(ChromiumProgram()) +
                          " --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking"
                          " --disable-component-update --disable-sync --hide-scrollbars --user-data-dir=" +
                          Quote(profile);
    // Chromium refuses to run as root inside its sandbox.
    if (geteuid() == 0) command += " --no-sandbox";
    const std::string outFile = profile + ".out";
    command += " " + args + " >" + Quote(outFile) + " 2>" + Quote(profile + ".err") + " </dev/null";
    const int status = std::system(command.c_str());
    out = Slurp(outFile);
    std::filesystem::remove_all(profile);
    return status;
}

inline std::string FileUrl(const std::string& path) { return "file://" + std::filesystem::absolute(path).string(); }

}  // namespace kelvara_tool_test
