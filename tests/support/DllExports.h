// The DLL's export table as hosts rely on it: plain names and fixed ordinals.
#pragma once

namespace kelvara_test {

struct ExportName {
    const char* name;
    unsigned short ordinal;
};

inline constexpr ExportName kExportNames[] = {
    {"STREAM_PARSER_Destroy", 1},      {"STREAM_PARSER_InputData", 2},     {"STREAM_PARSER_Reset", 3},
    {"STREAM_PARSER_GetNextFrame", 4}, {"STREAM_PARSER_GetNextKeyFrame", 5}, {"STREAM_PARSER_GetStreamType", 6},
    {"STREAM_PARSER_Create", 7},
};

}  // namespace kelvara_test
