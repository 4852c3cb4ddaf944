// One entry per format: the stream type it serves, how its parser is built,
// whether the handle's code variant applies to it, and which record fields
// it sets on each kind of frame. The handle builds parsers from here and
// nowhere else.
#pragma once

#include <cstdint>
#include <memory>

#include "../core/StreamParser.h"
#include "AviDescription.h"
#include "FrameKindFields.h"
#include "ProbeRow.h"

namespace NAVO_STREAM {

struct FormatDescriptor {
    const char* name;
    int32_t streamType;
    // The type of a stream known only from heads that another format may
    // share (the start-code audio head); STREAM_TYPE_AUTO when none.
    int32_t tentativeStreamType;
    bool takesCodeVariant;
    // Builds the parser on the handle's work buffer, for the reading that
    // `setup` names; null when memory runs out. Only the AVI parser reads the
    // description.
    std::unique_ptr<StreamParser> (*makeParser)(uint8_t* workBuffer, const AviDescription& description,
                                                const ReadingSetup& setup);
    const FrameKindFields* frameKinds;
    uint32_t frameKindCount;
    // The codes by which the probe recognises the format.
    const ProbeRow* probeRows;
    uint32_t probeRowCount;

    // The entry of the kind named `kind`; null when the format has none.
    const FrameKindFields* KindNamed(const char* kind) const;
};

// The entry whose stream type or tentative type is `streamType`; null for
// STREAM_TYPE_AUTO and unknown types.
const FormatDescriptor* FormatOf(int32_t streamType);
// The row of the formats' probe rows whose code is `code`; null when none.
const ProbeRow* FormatProbeRowOf(uint32_t code);

}  // namespace NAVO_STREAM
