// Programs and pipes around the tool: a shell command's output, a reader at
// the other end of a FIFO, and the tool started with a pipe into its
// standard input that the test writes at its own pace and may kill.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ToolRunner.h"

extern char** environ;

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

// Reads a FIFO from before its writer opens it until the test says the
// writer is done. It opens without blocking, so that a writer that never
// comes (a FIFO replaced by a file) leaves it empty instead of waiting for
// ever.
class FifoReader {
public:
    explicit FifoReader(const std::string& fifo) : fd_(open(fifo.c_str(), O_RDONLY | O_NONBLOCK)) {
        thread_ = std::thread([this] { Run(); });
    }
    ~FifoReader() { Finish(); }
    bool Opened() const { return fd_ >= 0; }
    // After the writer has exited: the bytes it wrote.
    const std::string& Finish() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        return bytes_;
    }

private:
    void Run() {
        if (fd_ < 0) return;
        char buffer[65536];
        for (;;) {
            const bool last = done_;  // read once more after the writer is done
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n > 0) {
                bytes_.append(buffer, size_t(n));
                continue;
            }
            if (last) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    int fd_;
    std::atomic<bool> done_{false};
    std::string bytes_;
    std::thread thread_;
};

// kelvara started with a pipe into its standard input; standard output and
// error go to files in the scratch folder.
class Spawned {
public:
    explicit Spawned(const std::vector<std::string>& args) {
        signal(SIGPIPE, SIG_IGN);  // a tool that is gone fails Feed instead
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
        posix_spawn_file_actions_addopen(&actions, 1, Scratch("spawned.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, Scratch("spawned.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        std::vector<std::string> all = {KELVARA_TOOL};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : all) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, KELVARA_TOOL, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(pipeEnds[0]);
        in_ = pipeEnds[1];
    }
    ~Spawned() {
        CloseInput();
        if (pid_ > 0) Kill();
    }
    bool Started() const { return pid_ > 0; }
    bool Feed(const std::string& bytes) {
        size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = write(in_, bytes.data() + at, bytes.size() - at);
            if (n <= 0) return false;
            at += size_t(n);
        }
        return true;
    }
    void CloseInput() {
        if (in_ >= 0) close(in_);
        in_ = -1;
    }
    // Ends the process at once, as a crash or a power cut would.
    void Kill() {
        kill(pid_, SIGKILL);
        Wait();
    }
    // The exit status; -1 where it was killed.
    int Wait() {
        int raw = 0;
        if (pid_ > 0 && waitpid(pid_, &raw, 0) == pid_) status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        pid_ = -1;
        return status_;
    }
    static std::string Err() { return Slurp(Scratch("spawned.err")); }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int status_ = -1;
};

}  // namespace kelvara_tool_test
