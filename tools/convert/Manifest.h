// The manifest of a conversion (`convert --manifest FILE.json`), for the
// chain of custody: the tool and its version, the options used, every input
// with its size and SHA-256, every output with its own, and for each packet
// written the input it comes from, the offset of its frame's head there and
// the frame's lengths. The packets are written as they go, so the manifest
// takes no memory however long the recording is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Converter.h"
#include "SafeOutput.h"

namespace kelvara_tool {

class Manifest {
public:
    // Opens the manifest's file (under the tool's output rules, which the
    // caller has checked); false with `error`.
    bool Open(const std::string& name, const nlohmann::ordered_json& head, std::string& error);
    bool IsOpen() const { return file_.IsOpen(); }

    // A packet written to output `output`.
    void Packet(size_t output, const PacketSource& source);

    // Ends the manifest with the inputs and outputs and puts it in place.
    bool Finish(const nlohmann::ordered_json& inputs, const nlohmann::ordered_json& outputs, std::string& error);

private:
    void Put(const std::string& text);
    OutputFile file_;
    bool firstPacket_ = true;
};

// A file's size and SHA-256 as the manifest lists them; null digest where
// it cannot be read.
nlohmann::ordered_json FileDigest(const std::string& name);

}  // namespace kelvara_tool
