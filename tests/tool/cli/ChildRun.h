// The tool (or another program) run as a child process, measured: how it
// ended (an exit status or the signal that killed it) and the peak of its
// resident memory, as the kernel counted it for that child alone.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "ToolRunner.h"

extern char** environ;

namespace kelvara_tool_test {

// A sanitizer's shadow memory and quarantine make a child's peak say nothing
// of the tool's own memory.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPeaksMeasurable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kPeaksMeasurable = false;
#else
constexpr bool kPeaksMeasurable = true;
#endif
#else
constexpr bool kPeaksMeasurable = true;
#endif

struct ChildRun {
    int status = -1;  // the exit status; -1 where a signal ended it
    int signal = 0;   // the signal that ended it, if one did
    long peakKiB = 0;
    std::string err;  // what it wrote on standard error
};

// Where a child's standard output goes: nowhere, or the write end of a pipe
// that the test reads.
struct ChildOutput {
    int fd = -1;  // -1: /dev/null
};

class Child {
public:
    // Starts `program` with `args`; standard input from `stdinFile`, standard
    // output to `output`, standard error to a file of the scratch folder.
    Child(const std::string& program, const std::vector<std::string>& args, const std::string& stdinFile = "/dev/null",
          ChildOutput output = {}) {
        static int serial = 0;
        errName_ = Scratch("child" + std::to_string(++serial) + ".err");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, stdinFile.c_str(), O_RDONLY, 0);
        if (output.fd >= 0)
            posix_spawn_file_actions_adddup2(&actions, output.fd, 1);
        else
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errName_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> all = {program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : all) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Wait();
        }
    }
    bool Started() const { return pid_ > 0; }

    // Waits for the child's end and measures it.
    ChildRun Wait() {
        ChildRun run;
        int raw = 0;
        struct rusage usage = {};
        if (pid_ > 0 && wait4(pid_, &raw, 0, &usage) == pid_) {
            run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            run.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
            run.peakKiB = usage.ru_maxrss;
        }
        pid_ = -1;
        run.err = Slurp(errName_);
        return run;
    }

private:
    pid_t pid_ = -1;
    std::string errName_;
};

// Runs kelvara with `args` to its end, its output thrown away.
inline ChildRun RunKelvara(const std::vector<std::string>& args, const std::string& stdinFile = "/dev/null") {
    return Child(KELVARA_TOOL, args, stdinFile).Wait();
}

}  // namespace kelvara_tool_test
