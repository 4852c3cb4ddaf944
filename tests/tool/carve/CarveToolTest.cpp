// `kelvara carve` as a person runs it on an image file: the recordings it
// writes are the frames' own bytes, the manifest says where each came from
// and what the image's digest is, the image is never changed, and a folder
// that holds something already is not written into without --force.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "Digests.h"
#include "Processes.h"
#include "StateRecords.h"
#include "ToolRunner.h"

namespace kelvara_tool_test {
namespace {

namespace fs = std::filesystem;

std::string Random(size_t length, unsigned seed) {
    std::string bytes(length, '\0');
    for (char& c : bytes) {
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 16);
    }
    return bytes;
}

struct Image {
    std::string path;
    size_t dhavAt, aviAt;
};

// The DHAV and AVI samples among random bytes.
Image MakeImage(const std::string& name) {
    Image image{Scratch(name), 0, 0};
    std::string bytes = Random(300000, 1);
    image.dhavAt = bytes.size();
    bytes += Slurp(Sample("camera.dav")) + Random(70000, 2);
    image.aviAt = bytes.size();
    bytes += Slurp(Sample("camera.avi")) + Random(50000, 3);
    WriteFile(image.path, bytes);
    return image;
}

TEST(CarveTool, WritesEachRecordingAsItsOwnBytesWithAManifestAndLeavesTheImageAlone) {
    const Image image = MakeImage("carve-image.bin");
    const std::string before = Sha256Sum(image.path);
    const std::string folder = Scratch("carved");
    fs::remove_all(folder);
    for (const char* threads : {"1", "3"}) {
        SCOPED_TRACE(threads);
        fs::remove_all(folder);
        const Outcome run = Kelvara({"carve", image.path, "-o", folder, "--threads", threads, "--no-progress"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.substr(0, run.out.find(';')),
                  "1 recording (401 frames, 0 put together across blocks), 1 AVI file, 0 findings");
        const auto manifest = nlohmann::json::parse(Slurp(folder + "/manifest.json"));
        ASSERT_EQ(manifest["images"].size(), 1u);
        EXPECT_EQ(manifest["images"][0]["sha256"], before);
        EXPECT_EQ(manifest["images"][0]["size"], fs::file_size(image.path));
        const uint64_t held = fs::file_size(Sample("camera.dav")) + fs::file_size(Sample("camera.avi"));
        EXPECT_EQ(manifest["images"][0]["bytes_without_frames"], fs::file_size(image.path) - held);

        bool sawDhav = false, sawAvi = false;
        for (const auto& recording : manifest["recordings"]) {
            const std::string file = folder + "/" + recording["file"].get<std::string>();
            EXPECT_EQ(recording["sha256"], Sha256Sum(file));
            if (recording["format"] == "DHAV") {
                sawDhav = true;
                EXPECT_EQ(Slurp(file), Slurp(Sample("camera.dav")));
                EXPECT_EQ(recording["frames"], 401);
                EXPECT_EQ(recording["channel"], 0);
                EXPECT_EQ(recording["first_time"], "2024-05-10T12:30:45");
                ASSERT_EQ(recording["fragments"].size(), 1u);
                EXPECT_EQ(recording["fragments"][0]["offset"], image.dhavAt);
            } else if (recording["format"] == "AVI") {
                sawAvi = true;
                EXPECT_EQ(Slurp(file), Slurp(Sample("camera.avi")));
                EXPECT_EQ(recording["fragments"][0]["offset"], image.aviAt);
            }
        }
        EXPECT_TRUE(sawDhav);
        EXPECT_TRUE(sawAvi);
        EXPECT_NE(Slurp(folder + "/manifest.csv").find("DHAV,0,2024-05-10T12:30:45"), std::string::npos);
    }
    EXPECT_EQ(Sha256Sum(image.path), before) << "the image was changed";
}

TEST(CarveTool, RefusesAFolderThatHoldsSomethingAndAnImageWithoutFrames) {
    const Image image = MakeImage("carve-refuse.bin");
    const std::string folder = Scratch("carved-busy");
    fs::remove_all(folder);
    fs::create_directory(folder);
    WriteFile(folder + "/notes.txt", "the examiner's notes");

    Outcome run = Kelvara({"carve", image.path, "-o", folder, "--no-progress"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("not empty"), std::string::npos) << run.err;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}), 1);

    // What a carve stopped in the folder left of its frames, fragments and
    // restored frames goes, and so does what this carve kept there while it
    // worked; nothing else of the folder's does.
    for (const char* kind : {"frames", "fragments", "restored"})
        WriteFile(folder + "/.kelvara-carve-" + kind + "-1-0-0", "scratch of a stopped carve");
    run = Kelvara({"carve", image.path, "-o", folder, "--force", "--no-progress"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Slurp(folder + "/notes.txt"), "the examiner's notes");
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_NE(entry.path().filename().string().rfind(".kelvara-carve-", 0), 0u) << entry.path() << " is left";
    EXPECT_TRUE(fs::exists(folder + "/manifest.json"));

    // A carve writing into a folder owns it: a second one into it is refused
    // and writes nothing there, not even a manifest.
    const std::string held = Scratch("carved-held");
    fs::remove_all(held);
    fs::create_directory(held);
    {
        std::FILE* state = std::fopen((held + "/.kelvara-carve-1.state").c_str(), "w");
        ASSERT_NE(state, nullptr);
        ASSERT_EQ(flock(fileno(state), LOCK_EX | LOCK_NB), 0);
        for (const char* how : {"--force", "--resume"}) {
            run = Kelvara({"carve", image.path, "-o", held, how, "--no-progress"});
            EXPECT_EQ(run.status, 1) << how;
            EXPECT_NE(run.err.find("another carve is writing into the folder"), std::string::npos) << run.err;
            EXPECT_EQ(std::distance(fs::directory_iterator(held), fs::directory_iterator{}), 1)
                << "only the held state";
        }
        std::fclose(state);
    }
    // A state that is none is refused by name when a carve would go on from it.
    WriteFile(held + "/.kelvara-carve-1.state", "the examiner's notes, not a state");
    run = Kelvara({"carve", image.path, "-o", held, "--resume", "--no-progress"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("is not a carve's state"), std::string::npos) << run.err;

    const std::string empty = Scratch("carve-noframes.bin");
    WriteFile(empty, Random(200000, 9));
    const std::string none = Scratch("carved-none");
    fs::remove_all(none);
    run = Kelvara({"carve", empty, "-o", none, "--no-progress"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no recording found"), std::string::npos) << run.err;

    const std::string missing = Scratch("carved-missing");
    fs::remove_all(missing);
    run = Kelvara({"carve", Scratch("no-such-image"), "-o", missing, "--no-progress"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot open"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(missing)) << "nothing is made for an image that cannot be read";

    // Standard input and a pipe are read once: no image to carve.
    for (const std::string& stream : {std::string("-"), std::string("/dev/stdin")}) {
        run = Shell("head -c 100000 /dev/zero | " + Quote(KELVARA_TOOL) + " carve " + stream + " -o " + Quote(missing) +
                    " --no-progress");
        EXPECT_EQ(run.status, 1) << stream;
        EXPECT_NE(run.err.find("not a file or a block device"), std::string::npos) << stream << ": " << run.err;
        EXPECT_FALSE(fs::exists(missing)) << stream;
    }
}

// A sparse image of 2 GiB (eight of the carve's ranges) with recordings at
// chosen places: a carve stopped by SIGKILL once it has recorded a range and
// run again with --resume goes on from the ranges it had scanned and writes
// what a carve that was never stopped writes.
TEST(CarveTool, AStoppedCarveGoesOnWithResumeToTheSameManifest) {
    const std::string image = Scratch("carve-sparse.img");
    {
        std::ofstream(image, std::ios::binary | std::ios::trunc).close();
        fs::resize_file(image, uint64_t(2) << 30);
        std::fstream out(image, std::ios::binary | std::ios::in | std::ios::out);
        const std::pair<uint64_t, const char*> placed[] = {
            {100u << 20, "camera.dav"}, {1100u << 20, "camera-jfav.dav"}, {(1900u << 20) + 12345, "camera.dav"}};
        for (const auto& [at, sample] : placed) {
            const std::string bytes = Slurp(Sample(sample));
            out.seekp(std::streamoff(at));
            out.write(bytes.data(), std::streamsize(bytes.size()));
        }
    }
    const std::string whole = Scratch("carved-whole"), stopped = Scratch("carved-stopped");
    fs::remove_all(whole);
    fs::remove_all(stopped);
    const Outcome once = Kelvara({"carve", image, "-o", whole, "--no-progress"});
    ASSERT_EQ(once.status, 0) << once.err;

    const std::string state = stopped + "/.kelvara-carve-1.state";
    const pid_t child = fork();
    if (child == 0) {
        execl(KELVARA_TOOL, KELVARA_TOOL, "carve", image.c_str(), "-o", stopped.c_str(), "--no-progress",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(child, 0);
    // Stopped once the state holds one range's record.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        const std::string held = fs::exists(state) ? Slurp(state) : "";
        if (kelvara_carve_test::RangesWithin(kelvara_carve_test::RecordsOf(held), held.size()) > 0) break;
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_FALSE(fs::exists(stopped + "/manifest.json")) << "the carve ended before it was stopped";

    const Outcome resumed = Kelvara({"carve", image, "-o", stopped, "--resume", "--no-progress"});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_NE(resumed.err.find("going on after"), std::string::npos) << resumed.err;
    EXPECT_EQ(resumed.err.find("going on after 0 "), std::string::npos) << resumed.err;
    EXPECT_EQ(nlohmann::json::parse(Slurp(stopped + "/manifest.json")),
              nlohmann::json::parse(Slurp(whole + "/manifest.json")));
    EXPECT_EQ(resumed.out.substr(0, resumed.out.find(';')), once.out.substr(0, once.out.find(';')));
    EXPECT_FALSE(fs::exists(state)) << "the state is removed once the carve is written";
    EXPECT_FALSE(fs::exists(whole + "/.kelvara-carve-1.state"));

    const std::string fresh = Scratch("carved-fresh");
    fs::remove_all(fresh);
    const Outcome nothing = Kelvara({"carve", image, "-o", fresh, "--resume", "--no-progress"});
    EXPECT_EQ(nothing.status, 1);
    EXPECT_NE(nothing.err.find("no carve to resume"), std::string::npos) << nothing.err;
    fs::remove(image);
}

}  // namespace
}  // namespace kelvara_tool_test
