// A DHAV recording of H.265 pictures that FFmpeg encodes, in frames whose
// picture blocks give the H.264 codec byte (as recorders that do not set it
// write them), each with its 40 ms of A-law audio.
#pragma once

#include <string>
#include <vector>

#include "FfmpegJudge.h"
#include "ToolFixtures.h"
#include "support/AccessUnits.h"

namespace kelvara_tool_test {

// Two seconds from 12:30:45 on `channel`, written to the scratch folder as
// `name`; empty where this ffmpeg cannot write H.265.
inline std::string H265PicturesUnderH264Byte(const std::string& name, uint8_t channel = 0) {
    const std::string elementary = Scratch(name + ".hevc");
    const Outcome made = Shell(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=176x144:rate=25:duration=2 -t 2 -c:v libx265 "
        "-preset ultrafast -g 25 -pix_fmt yuv420p -x265-params log-level=none:aud=1:bframes=0 -f hevc " +
        Quote(elementary));
    if (made.status != 0) return "";
    const std::string bytes = Slurp(elementary);
    const std::vector<kelvara_test::AccessUnit> units =
        kelvara_test::SplitAccessUnits(kelvara_test::Bytes(bytes.begin(), bytes.end()), true);
    Bytes stream;
    for (size_t i = 0; i < units.size(); ++i) {
        const uint32_t date = At(uint32_t(45 + i / 25));
        AvFrame video = units[i].key ? KeyFrame(uint32_t(i), date) : PredictedFrame(uint32_t(i), date);
        if (units[i].key) video.extension = kelvara_test::PictureBlocks(0, 176, 144, 2, 25);
        video.payload = units[i].bytes;
        video.channel = channel;
        kelvara_test::Append(stream, kelvara_test::AvFrameBytes(video));
        AvFrame audio = AudioFrame(date);
        audio.extension = kelvara_test::AudioExtension(1, 14, 2);
        audio.channel = channel;
        kelvara_test::Append(stream, kelvara_test::AvFrameBytes(audio));
    }
    return Fixture(name, stream);
}

}  // namespace kelvara_tool_test
