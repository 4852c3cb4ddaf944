/*
 * Routes each chunk to one container parser and decides which parser that is. While the type is
 * AUTO or tentative, every chunk is probed first and may install, keep or drop a parser; once the
 * type is settled, chunks skip the probe. All parsers borrow the handle's single work buffer. The
 * stream type, not the parser pointer, says whether a parser is in service, because a reset to
 * probing leaves the old one in place but idle.
 */
#include "H264StreamParser.h"

#include <new>

#include "../core/VectorPaths.h"
#include "../core/WorkBuffer.h"
#include "../detect/DetectStreamType.h"
#include "../formats/FormatTable.h"

namespace NAVO_STREAM {

H264StreamParser::H264StreamParser(uint8_t* buffer, int32_t chosenVariant, const ReadingSetup& readingSetup)
    : workBuffer(buffer), variant(chosenVariant), setup(readingSetup) {
    // The processor is asked once per handle; every parser installed gets the answer.
    if (!setup.vectors.known) setup.vectors = VectorSupport::OfProcessor();
    vectorProbe = setup.vectors.sse2;
    wideProbe = setup.vectors.avx2;
}

H264StreamParser::~H264StreamParser() {
    // The parser holds a raw pointer into the work buffer, so it must go first. Left to member
    // destruction, it would outlive the buffer, which is freed in this body.
    parser.reset();
    delete[] workBuffer;
}

H264StreamParser* H264StreamParser::Create(int32_t type, int32_t variant) {
    return Create(type, variant, ReadingSetup{});
}

H264StreamParser* H264StreamParser::Create(int32_t type, int32_t variant, const ReadingSetup& setup) {
    uint8_t* buffer = new (std::nothrow) uint8_t[kWorkBufferSize];
    if (buffer == nullptr) return nullptr;
    H264StreamParser* handle = new (std::nothrow) H264StreamParser(buffer, variant, setup);
    if (handle == nullptr) {
        // Until the handle exists nothing else owns the buffer. Afterwards the destructor frees
        // it, so the failure path below deletes only the handle.
        delete[] buffer;
        return nullptr;
    }
    // Only the start-code type is installed at once; with any other type the handle starts at AUTO
    // and probes its first chunk.
    if (type == STREAM_TYPE_STARTCODE && !handle->InstallNamedParser(type)) {
        delete handle;
        return nullptr;
    }
    return handle;
}

bool H264StreamParser::InstallNamedParser(int32_t type) {
    DropParser();
    return Install(type, AviDescription{});
}

bool H264StreamParser::Install(int32_t type, const AviDescription& description) {
    const FormatDescriptor* format = FormatOf(type);
    std::unique_ptr<StreamParser> fresh = format->makeParser(workBuffer, description, setup);
    if (fresh == nullptr) {
        // The type and the parser change together: a failed build also drops the parser held so
        // far, so a type other than AUTO implies a parser.
        DropParser();
        return false;
    }
    if (format->takesCodeVariant) fresh->SetCodeVariant(variant);
    parser = std::move(fresh);
    streamType = type;
    return true;
}

int32_t H264StreamParser::ProbeStreamType(const uint8_t* data, uint32_t length) {
    const Detection found = DetectStreamType(data, length, variant, vectorProbe, wideProbe);
    // This comes before the AUTO test, so a chunk that matches nothing can still end a tentative
    // stream: the type falls to AUTO, the fallback in InputData no longer applies, and the chunk
    // gets -1.
    if (!found.heldParserMayStay) DropParser();
    if (found.streamType == STREAM_TYPE_AUTO) return -1;
    // A stream already known from its audio heads keeps its parser.
    if (found.streamType == STREAM_TYPE_STARTCODE_TENTATIVE && streamType == STREAM_TYPE_STARTCODE_TENTATIVE) return 0;
    if (found.streamType == STREAM_TYPE_AVI) aviFileAt = found.aviFileAt;
    return Install(found.streamType, found.avi) ? 0 : -1;
}

void H264StreamParser::DropParser() {
    parser.reset();
    streamType = STREAM_TYPE_AUTO;
}

int32_t H264StreamParser::InputData(uint8_t* data, uint32_t length) {
    if (data == nullptr || length == 0) return -1;
    // Once the format is settled a chunk goes straight to its parser.
    if (streamType != STREAM_TYPE_AUTO && streamType != STREAM_TYPE_STARTCODE_TENTATIVE)
        return parser->InputData(data, length);
    // A parser chosen by this chunk is also fed it from its first byte, so the probe consumes
    // nothing.
    if (ProbeStreamType(data, length) == 0) return parser->InputData(data, length);
    // A stream known only from its audio heads keeps its parser through a
    // chunk without evidence.
    if (streamType == STREAM_TYPE_STARTCODE_TENTATIVE && parser != nullptr) return parser->InputData(data, length);
    return -1;
}

int32_t H264StreamParser::InputDataAt(uint8_t* data, uint32_t length, uint64_t offset) {
    if (data == nullptr || length == 0) return -1;
    if (streamType != STREAM_TYPE_AUTO && streamType != STREAM_TYPE_STARTCODE_TENTATIVE)
        return parser->InputDataAt(data, length, offset);
    if (ProbeStreamType(data, length) == 0) return parser->InputDataAt(data, length, offset);
    // Tested after the probe, because the probe may just have dropped the parser.
    if (streamType == STREAM_TYPE_STARTCODE_TENTATIVE && parser != nullptr)
        return parser->InputDataAt(data, length, offset);
    return -1;
}

void H264StreamParser::EndOfInput() {
    // The type test keeps an idle parser, left behind by a reset to probing, from being told of
    // the end.
    if (streamType != STREAM_TYPE_AUTO && parser != nullptr) parser->EndOfInput();
}

int32_t H264StreamParser::Reset(int32_t mode, int32_t type) {
    if (streamType == STREAM_TYPE_AUTO) {
        // A handle that is probing answers -1 even when it switches to the
        // start-code format.
        if (mode == 0 && type == STREAM_TYPE_STARTCODE) InstallNamedParser(type);
        return -1;
    }
    // The parser is present here, as the type is not AUTO.
    if (mode != 0) return parser->Reset(mode);
    if (type == STREAM_TYPE_STARTCODE) return InstallNamedParser(type) ? 0 : -1;
    // Back to probing; the old parser stays, idle, until a new one replaces it.
    streamType = STREAM_TYPE_AUTO;
    return 0;
}

H264_FRAME_INFO* H264StreamParser::GetNextFrame() {
    // Frames still held by an idle parser are not handed out while the handle probes.
    if (streamType == STREAM_TYPE_AUTO) return nullptr;
    return parser->GetNextFrame();
}

H264_FRAME_INFO* H264StreamParser::GetNextKeyFrame() {
    if (streamType == STREAM_TYPE_AUTO) return nullptr;
    return parser->GetNextKeyFrame();
}

}  // namespace NAVO_STREAM
