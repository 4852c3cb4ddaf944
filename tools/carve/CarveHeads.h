// The heads a carve looks for in an image: those of every format it
// recovers frames of, each told by its format's own parser, and the header
// an AVI file begins with; searched for at once by one HeadCandidates.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "HeadCandidates.h"
#include "api/HeadTest.h"

namespace kelvara_carve {

// The formats read by a reader of their own: the self-checking formats and
// both start-code variants, in the order they read each chunk.
struct ReaderKind {
    int32_t streamType;
    uint8_t variant;
};
extern const ReaderKind kReaderKinds[4];
constexpr size_t kReaderKindCount = 4;
// The bytes a reader kind's head test reads.
constexpr size_t kReaderHeadSpan = 4;
// The kind behind the readers' kinds: "RIFF", its size and "AVI ".
constexpr size_t kAviKind = kReaderKindCount;
constexpr size_t kAviFileHeadLength = 12;

struct CarveHeads {
    std::vector<std::unique_ptr<NAVO_STREAM::HeadTest>> tests;
    std::unique_ptr<HeadCandidates> candidates;  // its kinds in the order above
    // What the processor runs, asked once for every reader of the carve.
    NAVO_STREAM::VectorSupport vectors;
};

// Null with `error` when memory runs out.
std::unique_ptr<CarveHeads> MakeCarveHeads(std::string& error);

}  // namespace kelvara_carve
