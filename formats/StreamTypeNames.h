// The name of each stream type as reports show it, named once for the format
// table and the tool.
#pragma once

#include <cstdint>

#include "KelvaraModule.h"

namespace NAVO_STREAM {

constexpr const char* StreamTypeName(int32_t streamType) {
    switch (streamType) {
        case STREAM_TYPE_STARTCODE: return "start-code";
        case STREAM_TYPE_STARTCODE_TENTATIVE: return "start-code (audio heads only)";
        case STREAM_TYPE_DHAV: return "DHAV";
        case STREAM_TYPE_JFAV: return "JFAV";
        case STREAM_TYPE_AVI: return "AVI";
        default: return "unknown";
    }
}

}  // namespace NAVO_STREAM
