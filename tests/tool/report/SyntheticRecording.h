// DHAV recordings made to order for the report tests: a number of seconds of
// video and audio, with the damage a test asks for (video frames cut out, the
// clock set forward from some second on, the video numbering jumping), and the
// byte offset of every frame's head.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/AvFrameBuilder.h"

namespace kelvara_tool_test {

struct RecordingPlan {
    uint32_t startHour = 12;
    uint32_t seconds = 120;
    uint32_t videoPerSecond = 5;
    uint32_t keyEvery = 10;  // video frames
    uint32_t videoBytes = 600;
    bool audio = true;
    // Video frames cutOutFirst..cutOutLast (counted from 0) and their audio
    // are left out; none when cutOutLast < cutOutFirst.
    uint32_t cutOutFirst = 1, cutOutLast = 0;
    // From this second on the recorder's clock reads jumpBy seconds later.
    uint32_t jumpFrom = UINT32_MAX, jumpBy = 0;
    // From this video frame on the video numbering is renumberBy higher.
    uint32_t renumberFrom = UINT32_MAX, renumberBy = 0;
    // Key frames from this video frame on announce 704x576 instead of 352x288.
    uint32_t resizeFrom = UINT32_MAX;
};

struct Recording {
    std::string bytes;
    std::vector<size_t> heads;  // offset of each frame written, in stream order
};

inline uint32_t RecordingDate(const RecordingPlan& plan, uint32_t second) {
    const uint32_t total = plan.startHour * 3600 + second + (second >= plan.jumpFrom ? plan.jumpBy : 0);
    const uint32_t day = 10 + total / 86400, inDay = total % 86400;
    return kelvara_test::PackDate(2024, 5, day, inDay / 3600, inDay / 60 % 60, inDay % 60);
}

inline Recording MakeRecording(const RecordingPlan& plan) {
    using namespace kelvara_test;
    Recording out;
    auto write = [&out](const AvFrame& frame) {
        const Bytes bytes = AvFrameBytes(frame);
        out.heads.push_back(out.bytes.size());
        out.bytes.append(bytes.begin(), bytes.end());
    };
    uint32_t audioSequence = 1;
    const uint32_t frames = plan.seconds * plan.videoPerSecond;
    for (uint32_t i = 0; i < frames; ++i) {
        if (i >= plan.cutOutFirst && i <= plan.cutOutLast) continue;
        const uint32_t date = RecordingDate(plan, i / plan.videoPerSecond);
        const bool key = i % plan.keyEvery == 0;
        AvFrame video;
        video.type = key ? 0xFD : 0xFC;
        video.sequence = 1000 + i + (i >= plan.renumberFrom ? plan.renumberBy : 0);
        video.date = date;
        const bool large = i >= plan.resizeFrom;
        if (key)
            video.extension = PictureBlocks(0, large ? 704 : 352, large ? 576 : 288, 2, uint8_t(plan.videoPerSecond));
        video.payload = Filler(key ? plan.videoBytes * 4 : plan.videoBytes, i + 1);
        write(video);
        if (!plan.audio) continue;
        AvFrame sound;
        sound.type = 0xF0;
        sound.sequence = audioSequence++;
        sound.date = date;
        sound.extension = AudioExtension(1, 14, 2);
        sound.payload = Filler(8000 / plan.videoPerSecond, i + 7);
        write(sound);
    }
    return out;
}

// 120 seconds at 5 video frames a second: video frames 101-108 cut out (the
// numbering breaks at the P frame after the cut, which the reading of the
// library's handle drops and the complete reading keeps, marked), the clock an
// hour later from second 60 on, and the numbering 5 higher from frame 452 on
// (the same again at the P frame there).
inline RecordingPlan DamagedPlan() {
    RecordingPlan plan;
    plan.cutOutFirst = 101;
    plan.cutOutLast = 108;
    plan.jumpFrom = 60;
    plan.jumpBy = 3600;
    plan.renumberFrom = 452;
    plan.renumberBy = 5;
    return plan;
}

}  // namespace kelvara_tool_test
