// `kelvara extract`: the payloads of the kept video frames as one elementary
// stream, and those of the audio frames as raw audio.
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <string>

#include "Commands.h"
#include "FrameFacts.h"

namespace kelvara_tool {

namespace {

// One optional output file and its totals. With an empty name `file` stays null, and Open, Write
// and Close then do nothing and report no failure, so RunExtract can treat both outputs alike.
struct Output {
    std::string name;
    std::FILE* file = nullptr;
    uint64_t frames = 0, bytes = 0;
    bool failed = false;

    bool Open() {
        if (name.empty()) return true;
        file = std::fopen(name.c_str(), "wb");
        if (file == nullptr) {
            std::fprintf(stderr, "kelvara: %s: cannot create: %s\n", name.c_str(), std::strerror(errno));
            return false;
        }
        return true;
    }
    void Write(const FrameFacts& f) {
        if (file == nullptr) return;
        // A short write is only remembered here; Close reports it once and removes the file.
        if (std::fwrite(f.payload, 1, f.dataLen, file) != f.dataLen) failed = true;
        ++frames;
        bytes += f.dataLen;
    }
    // Closes; false when a write failed. `discard` removes the file.
    bool Close(bool discard) {
        if (file == nullptr) return true;
        // Buffered bytes may reach the disk only now, so a full disk can first show as a failed
        // fclose.
        if (std::fclose(file) != 0) failed = true;
        file = nullptr;
        if (discard || failed) std::remove(name.c_str());
        if (failed && !discard) std::fprintf(stderr, "kelvara: %s: write error\n", name.c_str());
        return !failed;
    }
};

}  // namespace

// Passes each record through the describer and the time window to the video or audio output.
// Totals are printed only when the read and both closes succeed; a failed read removes both files.
int RunExtract(const ExtractRequest& request) {
    Output video{request.videoOut}, audio{request.audioOut};
    if (!video.Open()) return kExitFailure;
    if (!audio.Open()) {
        // Removes the video file just created, so that a failed start leaves no empty file behind.
        video.Close(true);
        return kExitFailure;
    }
    FrameDescriber describer;
    TimeWindow window(request.from, request.to);
    auto sink = [&](const H264_FRAME_INFO& record, int32_t streamType) {
        const FrameFacts facts = describer.Describe(record, streamType);
        // Admits comes before the dropped test because it remembers each time it sees: a dropped
        // frame's time still serves later frames that have none.
        if (!window.Admits(facts.time) || facts.dropped) return;
        if (facts.IsVideo()) video.Write(facts);
        if (facts.kind == FrameKind::Audio) audio.Write(facts);
    };
    ReadResult result;
    const bool ok = ReadInput(request.input, request.read, sink, result);
    // Both files are closed before either result is tested, so a failure of one does not leave the
    // other open.
    const bool videoOk = video.Close(!ok);
    const bool audioOk = audio.Close(!ok);
    if (!ok || !videoOk || !audioOk) return kExitFailure;
    for (const Output* out : {&video, &audio}) {
        if (out->name.empty()) continue;
        std::printf("%s: %llu frames, %llu bytes to %s\n", out == &video ? "video" : "audio",
                    static_cast<unsigned long long>(out->frames), static_cast<unsigned long long>(out->bytes),
                    out->name.c_str());
    }
    return 0;
}

}  // namespace kelvara_tool
