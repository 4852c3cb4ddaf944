// Convert's readers of the video elementary stream over arbitrary access
// units: the parameter sets a cut needs, the sets and picture size that the
// container's header takes, and the presentation order of the frames.
//
// Input layout: byte 0 chooses H.264 (even) or H.265 (odd); then access units,
// each a flags byte (bit 0 a key frame, the rest the milliseconds since the
// unit before), a two-byte length and that many bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzDriver.h"
#include "ParameterSets.h"
#include "PresentationOrder.h"
#include "VideoBitstream.h"

namespace {

using kelvara_fuzz::Fail;

struct Unit {
    const uint8_t* data;
    size_t size;
    bool key;
    int64_t time;
};

std::vector<Unit> SplitUnits(const uint8_t* data, size_t size) {
    std::vector<Unit> units;
    int64_t time = 0;
    size_t at = 0;
    while (at + 3 <= size) {
        const uint8_t flags = data[at];
        const size_t length = std::min<size_t>(size - at - 3, size_t(data[at + 1]) << 8 | data[at + 2]);
        time += flags >> 1;
        units.push_back({data + at + 3, length, (flags & 1) != 0, time});
        at += 3 + length;
    }
    return units;
}

// What the sets of one unit must give: a complete set list reads back as
// itself, each unit behind a four-byte start code.
void CheckParameterSets(AVCodecID codec, const Unit& unit) {
    const std::vector<uint8_t> sets = kelvara_tool::ParameterSetsOf(codec, unit.data, unit.size);
    if (sets.empty()) return;
    if (sets.size() < 4 || sets[0] != 0 || sets[1] != 0 || sets[2] != 0 || sets[3] != 1)
        Fail("parameter sets that do not begin with a start code");
    kelvara_tool::ParameterSets again(codec == AV_CODEC_ID_HEVC);
    again.Note(sets.data(), sets.size());
    if (!again.Complete()) Fail("complete parameter sets that read back incomplete");
    if (!again.HasSequenceSet(sets.data(), sets.size())) Fail("parameter sets without a sequence set");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const AVCodecID codec = data[0] & 1 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
    const std::vector<Unit> units = SplitUnits(data + 1, size - 1);

    kelvara_tool::ParameterSets latest(codec == AV_CODEC_ID_HEVC);
    size_t written = 0, writtenBytes = 0, givenBytes = 0;
    int64_t lastDts = INT64_MIN;
    kelvara_tool::PresentationOrder order(codec,
                                          [&](const uint8_t* unit, size_t length, int64_t pts, int64_t dts, bool) {
                                              if (pts < dts) Fail("a frame shown before it is decoded");
                                              if (dts < lastDts) Fail("decoding times that go back");
                                              lastDts = dts;
                                              ++written;
                                              writtenBytes += length;
                                              volatile uint8_t touch = length > 0 ? unit[0] ^ unit[length - 1] : 0;
                                              (void)touch;
                                              return true;
                                          });
    for (const Unit& unit : units) {
        latest.Note(unit.data, unit.size);
        if (unit.key) {
            CheckParameterSets(codec, unit);
            if (const auto picture = kelvara_tool::PictureSizeOf(codec, unit.data, unit.size))
                if (picture->width <= 0 || picture->height <= 0) Fail("a picture size that is not positive");
        }
        givenBytes += unit.size;
        if (!order.Add(unit.data, unit.size, unit.time, unit.key)) Fail("a writer that succeeded was told to fail");
    }
    if (!order.Finish()) Fail("a writer that succeeded was told to fail");
    if (written != units.size() || writtenBytes != givenBytes) Fail("frames lost or repeated by the reordering");
    if (latest.Complete() && latest.Latest().compare(0, 4, std::string("\0\0\0\1", 4)) != 0)
        Fail("the latest parameter sets do not begin with a start code");
    return 0;
}
