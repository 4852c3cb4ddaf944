// One frame as a row of named fields: the JSON object of `frames --json`, and
// the cells of its CSV and text forms. A row holds only the fields that the
// record's format sets for its kind of frame.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "Digest.h"
#include "FrameFacts.h"
#include "TimeZone.h"

namespace kelvara_tool {

// Every column, in order.
const std::vector<const char*>& FrameColumns();

// `zone` turns calendar recording times into the `timestamp` column.
nlohmann::ordered_json FrameRow(const FrameFacts& facts, const TimeZone& zone);

// The column of a kept frame's payload digest, "SHA256:hex" or "MD5:hex".
extern const char* const kDataHashColumn;
// Adds that column to the row of a kept frame with a payload.
void AddDataHash(nlohmann::ordered_json& row, const FrameFacts& facts, DigestKind kind);

}  // namespace kelvara_tool
