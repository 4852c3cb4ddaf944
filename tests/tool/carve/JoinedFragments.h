// A recording's fragments, read back from the join's spill for a test to
// look at.
#pragma once

#include <vector>

#include <gtest/gtest.h>

#include "RecordingJoin.h"

namespace kelvara_carve_test {

inline std::vector<kelvara_carve::Fragment> FragmentsOf(const kelvara_carve::JoinedImage& joined,
                                                        const kelvara_carve::CarvedRecording& recording) {
    std::vector<kelvara_carve::Fragment> fragments;
    EXPECT_TRUE(joined.FragmentsOf(recording, fragments)) << "the fragments cannot be read back";
    return fragments;
}

}  // namespace kelvara_carve_test
