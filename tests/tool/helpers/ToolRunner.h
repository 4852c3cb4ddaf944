// Runs the kelvara program as a person would from a shell and keeps what it
// printed and its exit status.
#pragma once

#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvara_tool_test {

// Runs the tool through the shell for a test and hands back its exit status and both output
// streams. Kelvara quotes each word, redirects the streams to numbered files in the scratch
// folder, waits for the command to end and only then reads those files into an Outcome. The split
// into lines or JSON rows happens later, on request, from the kept text.
struct Outcome {
    int status = -1;
    std::string out, err;

    // A closing newline ends the last line and starts no empty one: "a\n\nb\n" gives "a", "", "b",
    // and empty output gives no lines.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        size_t at = 0;
        while (at < out.size()) {
            const size_t end = out.find('\n', at);
            lines.push_back(out.substr(at, end == std::string::npos ? std::string::npos : end - at));
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return lines;
    }
    // Each line must be a JSON text by itself; parse throws on a blank line or a plain message.
    std::vector<nlohmann::json> JsonLines() const {
        std::vector<nlohmann::json> rows;
        for (const std::string& line : Lines()) rows.push_back(nlohmann::json::parse(line));
        return rows;
    }
};

// A file that cannot be opened reads as an empty string.
inline std::string Slurp(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// A quote inside the word closes the quoting, adds an escaped quote and reopens it: it's becomes
// 'it'\''s'. An empty word becomes '' and so still counts as an argument.
inline std::string Quote(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline std::string Scratch(const std::string& name) { return std::string(KELVARA_TEST_SCRATCH) + "/" + name; }

inline std::string Sample(const std::string& name) { return std::string(KELVARA_SAMPLES) + "/" + name; }

// Runs kelvara with `args`, standard input from `stdinFile` (empty: none).
inline Outcome Kelvara(const std::vector<std::string>& args, const std::string& stdinFile = "") {
    static int serial = 0;
    const std::string base = Scratch("run" + std::to_string(++serial));
    std::string command = Quote(KELVARA_TOOL);
    for (const std::string& arg : args) command += " " + Quote(arg);
    command += " >" + Quote(base + ".out") + " 2>" + Quote(base + ".err");
    // With /dev/null a read of standard input ends at once instead of waiting on the terminal.
    command += " <" + Quote(stdinFile.empty() ? "/dev/null" : stdinFile);
    Outcome run;
    const int raw = std::system(command.c_str());
    // system() gives a wait status, not the exit code: on Linux an exit with 1 arrives as 256. The
    // status is -1 when the shell could not be started or was ended by a signal.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = Slurp(base + ".out");
    run.err = Slurp(base + ".err");
    return run;
}

}  // namespace kelvara_tool_test
