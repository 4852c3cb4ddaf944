#include "FormatTable.h"

#include <cstring>

#include "AVIStream.h"
#include "DhStdStream.h"
#include "NewStream.h"
#include "StdStream.h"

namespace NAVO_STREAM {

namespace {

template <typename Parser, typename... Extra>
std::unique_ptr<StreamParser> Build(uint8_t* workBuffer, const Extra&... extra) noexcept {
    try {
        return std::unique_ptr<StreamParser>(new Parser(workBuffer, extra...));
    } catch (...) {
        return nullptr;
    }
}

template <typename Parser>
std::unique_ptr<StreamParser> Make(uint8_t* workBuffer, const AviDescription&) noexcept {
    return Build<Parser>(workBuffer);
}

std::unique_ptr<StreamParser> MakeAvi(uint8_t* workBuffer, const AviDescription& description) noexcept {
    return Build<AVIStream>(workBuffer, description);
}

constexpr uint32_t kPicture = kFieldFrameType | kFieldEncodeType | kFieldDate | kFieldTimeStamp | kFieldFrameRate |
                              kFieldPictureSize | kFieldScanMode | kFieldVideoCodec;

// Key and type-3 heads carry a whole picture header; P and audio heads take
// date, time and picture from the clock that a key head starts.
const FrameKindFields kStartCodeKinds[] = {
    {"key", kPicture, 0},
    {"type three", kPicture, 0},
    {"P", kFieldFrameType | kFieldEncodeType, kFieldDate | kFieldTimeStamp | kFieldFrameRate | kFieldPictureSize},
    {"audio", kFieldEncodeType | kFieldAudioParams, kFieldDate | kFieldTimeStamp},
    {"extended audio", kFieldEncodeType | kFieldAudioParams, 0},
    {"data", kFieldFrameType, 0},
};

// Every head dates its frame. Scan mode and codec code, set for some header
// values only, are not named.
const FrameKindFields kAvFrameKinds[] = {
    {"key", kFieldDate | kFieldTimeStamp | kFieldFrameType | kFieldEncodeType | kFieldFrameRate | kFieldPictureSize, 0},
    {"P or B", kFieldDate | kFieldTimeStamp | kFieldFrameType | kFieldEncodeType, 0},
    {"audio", kFieldDate | kFieldTimeStamp | kFieldEncodeType | kFieldAudioParams, 0},
    {"data", kFieldDate | kFieldTimeStamp, 0},
};

// Video chunks carry the file's description and their kind.
const FrameKindFields kAviKinds[] = {
    {"video", kFieldFrameType | kFieldEncodeType | kFieldFrameRate | kFieldPictureSize | kFieldVideoCodec, 0},
    {"audio", kFieldEncodeType | kFieldAudioParams, 0},
};

template <size_t N>
constexpr uint32_t CountOf(const FrameKindFields (&)[N]) {
    return uint32_t(N);
}

const FormatDescriptor kFormats[] = {
    {"start code", STREAM_TYPE_STARTCODE, STREAM_TYPE_STARTCODE_TENTATIVE, true, Make<NewStream>, kStartCodeKinds,
     CountOf(kStartCodeKinds)},
    {"DHAV", STREAM_TYPE_DHAV, STREAM_TYPE_AUTO, true, Make<DhStdStream>, kAvFrameKinds, CountOf(kAvFrameKinds)},
    {"JFAV", STREAM_TYPE_JFAV, STREAM_TYPE_AUTO, true, Make<StdStream>, kAvFrameKinds, CountOf(kAvFrameKinds)},
    {"AVI", STREAM_TYPE_AVI, STREAM_TYPE_AUTO, false, MakeAvi, kAviKinds, CountOf(kAviKinds)},
};

}  // namespace

const FrameKindFields* FormatDescriptor::KindNamed(const char* kind) const {
    for (uint32_t i = 0; i < frameKindCount; ++i)
        if (std::strcmp(frameKinds[i].kind, kind) == 0) return &frameKinds[i];
    return nullptr;
}

const FormatDescriptor* FormatOf(int32_t streamType) {
    if (streamType == STREAM_TYPE_AUTO) return nullptr;
    for (const FormatDescriptor& format : kFormats)
        if (format.streamType == streamType || format.tentativeStreamType == streamType) return &format;
    return nullptr;
}

}  // namespace NAVO_STREAM
