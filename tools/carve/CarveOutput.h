// What a carve writes into its folder: each recording as its frames' own
// bytes in order (AVI files as found), and the manifest that says where each
// came from (manifest.json and manifest.csv). Nothing is written outside the
// folder, and no input is ever opened for writing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CarveImage.h"

namespace kelvara_carve {

struct CarvedInput {
    std::string path;
    std::unique_ptr<ImageSource> source;
    CarvedImage carved;
};

struct CarveTotals {
    uint64_t recordings = 0, frames = 0, restored = 0, aviFiles = 0, findings = 0, converted = 0;
    // The files written for the recordings and AVI files, in the manifest's
    // order, as paths under the folder.
    std::vector<std::string> files;
};

// Converts the recording written at `recording` into `converted`; returns why
// it could not, or nothing when it did.
using ConvertRecording = std::function<std::string(const std::string& recording, const std::string& converted)>;

// Each recording also converted at once into `format` (mkv, mp4 or mov),
// beside it under the same name; the manifest gives the converted file and
// its SHA-256, or the reason there is none.
struct CarveConversion {
    std::string format;
    ConvertRecording convert;
};

// The reason the folder may not be written (it is a file, or not empty and
// `force` is false); empty when it may. A folder that does not exist is made.
std::string PrepareFolder(const std::string& folder, bool force);

// Writes the recordings, the AVI files and the manifests; false with `error`.
bool WriteCarve(std::vector<CarvedInput>& inputs, const std::string& folder, const std::string& version,
                CarveTotals& totals, std::string& error, const CarveConversion* conversion = nullptr);

}  // namespace kelvara_carve
