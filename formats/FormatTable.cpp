#include "FormatTable.h"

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

const FormatDescriptor kFormats[] = {
    {"start code", STREAM_TYPE_STARTCODE, STREAM_TYPE_STARTCODE_TENTATIVE, true, Make<NewStream>},
    {"DHAV", STREAM_TYPE_DHAV, STREAM_TYPE_AUTO, true, Make<DhStdStream>},
    {"JFAV", STREAM_TYPE_JFAV, STREAM_TYPE_AUTO, true, Make<StdStream>},
    {"AVI", STREAM_TYPE_AVI, STREAM_TYPE_AUTO, false, MakeAvi},
};

}  // namespace

const FormatDescriptor* FormatOf(int32_t streamType) {
    if (streamType == STREAM_TYPE_AUTO) return nullptr;
    for (const FormatDescriptor& format : kFormats)
        if (format.streamType == streamType || format.tentativeStreamType == streamType) return &format;
    return nullptr;
}

}  // namespace NAVO_STREAM
