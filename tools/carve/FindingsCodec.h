// What a range's scan found, as bytes: for the state a carve keeps in its
// folder (to go on after an interruption and to hold little in memory), and
// for the findings that a cluster's worker sends back. Little-endian, fixed
// widths, so that the bytes read the same wherever they were written.
#pragma once

#include <cstdint>
#include <string>

#include "RangeScan.h"

namespace kelvara_carve {

std::string EncodeFindings(const RangeFindings& found);

// False where `bytes` are not findings this code wrote (cut short, damaged).
bool DecodeFindings(const std::string& bytes, RangeFindings& found);

}  // namespace kelvara_carve
