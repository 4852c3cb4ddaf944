// Puts the cameras of one recording into one Matroska file, each as its own
// video track (with its audio beside it): the cameras are first written to
// files of their own, and their packets are then copied, in time order, into
// the one file. Each track is named by its channel ("channel 1").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvara_tool {

struct CameraFile {
    std::string path;
    int32_t channel = 0;
};

// Writes the tracks of `cameras`, in their order, into `output` (a path);
// false with `error`.
bool MergeTracks(const std::vector<CameraFile>& cameras, const std::string& output, std::string& error);

}  // namespace kelvara_tool
