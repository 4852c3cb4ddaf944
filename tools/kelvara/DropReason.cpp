#include "DropReason.h"

namespace kelvara_tool {

namespace {

// The library gives up a frame that it cannot assemble by clearing its
// length as well.
bool GivenUpAsTooLarge(const H264_FRAME_INFO& record) { return record.nFrameLen == 0; }

bool IsPredictedVideo(const H264_FRAME_INFO& record) {
    return record.nMediaType == FRAME_MEDIA_VIDEO && (record.nFrameType == 1 || record.nFrameType == 2);
}

const char* JudgeAvDrop(const H264_FRAME_INFO& record, uint64_t offset, const StreamBytes& bytes,
                        const HeadFinder& finder, const AvHead& head) {
    if (!head.checksumOk) return "checksum";
    if (GivenUpAsTooLarge(record)) return "too-large";
    // A frame whose number breaks the sequence is dropped although the next
    // head follows it.
    if (!finder.HeadMayFollowAt(bytes, offset + head.length)) return "bad-tail";
    if (IsPredictedVideo(record)) return "sequence-break";
    return nullptr;
}

}  // namespace

const char* JudgeDrop(Format format, const H264_FRAME_INFO& record, uint64_t offset, const StreamBytes& bytes,
                      const HeadFinder& finder, const std::optional<AvHead>& head) {
    if (format == Format::DhavFamily) return head ? JudgeAvDrop(record, offset, bytes, finder, *head) : nullptr;
    if (GivenUpAsTooLarge(record)) return "too-large";
    const uint64_t end = offset + record.nFrameLen;
    if (finder.HeadMayFollowAt(bytes, end)) return nullptr;
    // A start-code P frame whose sequence byte does not follow is taken one
    // byte short, so its tail check meets its own last byte.
    if (format == Format::StartCode && IsPredictedVideo(record) && finder.HeadMayFollowAt(bytes, end + 1))
        return "sequence-break";
    return "bad-tail";
}

}  // namespace kelvara_tool
