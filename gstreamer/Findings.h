// The integrity findings of `kelvara info` as frames stream past: dropped
// records, sequence breaks and recording-time jumps, each told once, as it is
// found, with the offset of the head where it lies. The toolkit's summary
// judges them, channel by channel, so the element and the tool agree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Summary.h"

namespace kelvara_gst {

struct Finding {
    std::string text;                // "3 dropped records (bad-tail)", "sequence break 1041 -> 1052", ...
    std::optional<uint64_t> offset;  // of the head where it lies, when known
    // The camera whose frames it breaks; none for a head too damaged to say.
    std::optional<int32_t> channel;
};

class Findings {
public:
    explicit Findings(double jumpSeconds) : summary_(jumpSeconds) {}
    // Adds a frame; returns what it brought to light.
    std::vector<Finding> Add(const kelvara_tool::FrameFacts& facts);

private:
    kelvara_tool::Summary summary_;
    size_t runs_ = 0, breaks_ = 0, jumps_ = 0;
};

}  // namespace kelvara_gst
