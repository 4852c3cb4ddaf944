// Outputs that are not plain new files, on every subcommand that writes one:
// an existing file is replaced only with --force; a FIFO and a character
// device are written in place, for whoever reads them; a symbolic link leads
// to the file that is written, in its own folder, and stays a link; a block
// device is never written; /dev/stdout is standard output.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Processes.h"
#include "ToolRunner.h"

namespace kelvara_tool_test {
namespace {

namespace fs = std::filesystem;

// A subcommand writing one output, and its command line to write `output`.
struct Writing {
    const char* what;
    std::vector<std::string> (*line)(const std::string& output);
};

const Writing kWritings[] = {
    {"extract --video",
     [](const std::string& out) {
         return std::vector<std::string>{"extract", Sample("camera.dav"), "--video", out};
     }},
    {"extract --audio",
     [](const std::string& out) {
         return std::vector<std::string>{"extract", Sample("camera.dav"), "--audio", out};
     }},
    {"report -o",
     [](const std::string& out) {
         return std::vector<std::string>{"report", Sample("camera.dav"), "-o", out};
     }},
};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// What the subcommand writes to standard output: the bytes every other
// output must receive.
std::string Expected(const Writing& w) {
    const Outcome run = Kelvara(With(w.line("-"), {"--no-progress"}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_GT(run.out.size(), 1000u);
    return run.out;
}

// No temporary file of the tool in `folder`.
void ExpectNoTemporaryFile(const std::string& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find(".kelvara-"), std::string::npos) << entry.path();
}

TEST(ExistingOutputs, EverySubcommandReplacesAFileOnlyWithForce) {
    for (const Writing& w : kWritings) {
        SCOPED_TRACE(w.what);
        const std::string file = Scratch("existing.out"), link = Scratch("existing-link.out");
        WriteFile(file, "kept as it was");
        fs::remove(link);
        fs::create_symlink(file, link);
        for (const std::string& name : {file, link}) {
            const Outcome refused = Kelvara(With(w.line(name), {"--no-progress"}));
            EXPECT_EQ(refused.status, 1);
            EXPECT_EQ(refused.out, "");
            EXPECT_EQ(refused.err, "kelvara: " + name + ": exists; give --force to overwrite it\n");
            EXPECT_EQ(Slurp(file), "kept as it was");
        }
        const Outcome forced = Kelvara(With(w.line(file), {"--no-progress", "--force"}));
        EXPECT_EQ(forced.status, 0) << forced.err;
        EXPECT_EQ(Slurp(file), Expected(w));
        ExpectNoTemporaryFile(Scratch(""));
    }
}

TEST(SpecialOutputs, AFifoIsWrittenInPlaceForItsReader) {
    for (const Writing& w : kWritings) {
        SCOPED_TRACE(w.what);
        const std::string fifo = Scratch("reader.fifo");
        fs::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        FifoReader reader(fifo);
        ASSERT_TRUE(reader.Opened());
        const Outcome run = Kelvara(With(w.line(fifo), {"--no-progress"}));
        const std::string read = reader.Finish();
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(fs::is_fifo(fifo)) << "the FIFO was replaced";
        EXPECT_TRUE(read == Expected(w)) << read.size() << " bytes read";
        ExpectNoTemporaryFile(Scratch(""));
    }
}

// A scratch node of the device `rdev` where the system lets the test make
// one (then no test can harm the system's own node); else the system's.
std::string DeviceNode(const std::string& name, mode_t type, dev_t rdev, const std::string& system) {
    const std::string node = Scratch(name);
    fs::remove(node);
    return mknod(node.c_str(), type | 0600, rdev) == 0 ? node : system;
}

TEST(SpecialOutputs, ACharacterDeviceIsWrittenAndStaysADevice) {
    const std::string null = DeviceNode("null.dev", S_IFCHR, makedev(1, 3), "/dev/null");
    for (const Writing& w : kWritings) {
        SCOPED_TRACE(w.what);
        const Outcome run = Kelvara(With(w.line(null), {"--no-progress"}));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(fs::is_character_file(null)) << null << " was replaced";
        ExpectNoTemporaryFile(fs::path(null).parent_path().string());
    }
}

TEST(SpecialOutputs, DevStdoutIsStandardOutput) {
    for (const Writing& w : kWritings) {
        SCOPED_TRACE(w.what);
        const Outcome run = Kelvara(With(w.line("/dev/stdout"), {"--no-progress"}));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(run.out == Expected(w));
    }
    const Outcome both = Kelvara({"extract", Sample("camera.dav"), "--video", "-", "--audio", "/dev/stdout"});
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.err, "kelvara: /dev/stdout: named as two outputs\n");
}

TEST(SpecialOutputs, ABlockDeviceIsRefusedAndLeftAlone) {
    std::string system;
    for (const auto& entry : fs::directory_iterator("/dev"))
        if (fs::is_block_file(entry.status())) {
            system = entry.path().string();
            break;
        }
    if (system.empty()) GTEST_SKIP() << "no block device node on this machine";
    struct stat found;
    ASSERT_EQ(stat(system.c_str(), &found), 0);
    const std::string block = DeviceNode("block.dev", S_IFBLK, found.st_rdev, system);
    for (const Writing& w : kWritings) {
        for (const char* force : {"--no-progress", "--force"}) {
            SCOPED_TRACE(std::string(w.what) + " " + force);
            const Outcome run = Kelvara(With(w.line(block), {force}));
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.err, "kelvara: " + block + ": is a block device (it may hold a recording); not written\n");
            EXPECT_TRUE(fs::is_block_file(block));
        }
    }
}

TEST(SpecialOutputs, ALinkLeadsToItsTargetWhichIsWrittenInItsOwnFolder) {
    const std::string links = Scratch("links"), targets = Scratch("targets");
    for (const Writing& w : kWritings) {
        SCOPED_TRACE(w.what);
        fs::remove_all(links);
        fs::remove_all(targets);
        fs::create_directories(links);
        fs::create_directories(targets);
        const std::string link = links + "/out", target = targets + "/out";
        fs::create_symlink("../targets/out", link);  // a target that does not exist yet
        const Outcome first = Kelvara(With(w.line(link), {"--no-progress"}));
        EXPECT_EQ(first.status, 0) << first.err;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_TRUE(Slurp(target) == Expected(w));
        WriteFile(target, "an older file");
        const Outcome forced = Kelvara(With(w.line(link), {"--no-progress", "--force"}));
        EXPECT_EQ(forced.status, 0) << forced.err;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_TRUE(Slurp(target) == Expected(w));
        for (const std::string& folder : {links, targets}) {
            const auto entries = std::distance(fs::directory_iterator(folder), fs::directory_iterator());
            EXPECT_EQ(entries, 1) << folder;
        }
    }
}

}  // namespace
}  // namespace kelvara_tool_test
