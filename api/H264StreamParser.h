// The object behind a handle: the work buffer, at most one container parser,
// the stream type that parser serves and the start-code variant.
#pragma once

#include <cstdint>
#include <memory>

#include "../core/FrameDetail.h"
#include "../core/FrameInfo.h"
#include "../core/StreamParser.h"
#include "../formats/AviDescription.h"

namespace NAVO_STREAM {

class H264StreamParser {
public:
    // Null when the handle, its work buffer or its first parser cannot be
    // allocated; nothing is left allocated then.
    static H264StreamParser* Create(int32_t type, int32_t variant);
    // The same, for a reading: every parser the handle builds reads as
    // `setup` says and tells its observer.
    static H264StreamParser* Create(int32_t type, int32_t variant, const ReadingSetup& setup);
    virtual ~H264StreamParser();

    int32_t InputData(uint8_t* data, uint32_t length);
    // The same for a chunk at `offset` in the caller's input.
    int32_t InputDataAt(uint8_t* data, uint32_t length, uint64_t offset);
    // The input has ended (a reading's last call).
    void EndOfInput();
    int32_t Reset(int32_t mode, int32_t type);
    H264_FRAME_INFO* GetNextFrame();
    H264_FRAME_INFO* GetNextKeyFrame();
    int32_t GetStreamType() const { return streamType; }
    // Read-only view for checks that a record names only bytes the handle owns.
    const uint8_t* WorkBuffer() const { return workBuffer; }

    // Looks at one chunk and chooses, keeps or replaces the parser; 0 when a
    // parser serves the stream, -1 when none was chosen.
    int32_t ProbeStreamType(const uint8_t* data, uint32_t length);
    // Where the last chunk that chose the AVI parser holds the file's "RIFF".
    uint32_t AviFileAt() const { return aviFileAt; }
    // Puts a fresh parser of the format `type` names in place, without a
    // probe: the start-code format as a handle created for it, or DHAV or
    // JFAV for a reading that hunts one format through any bytes. False (type
    // 0, no parser) when memory runs out.
    bool InstallNamedParser(int32_t type);

private:
    H264StreamParser(uint8_t* buffer, int32_t variant, const ReadingSetup& setup);
    H264StreamParser(const H264StreamParser&) = delete;
    H264StreamParser& operator=(const H264StreamParser&) = delete;

    // Builds the parser that serves `type` and puts it in place, giving it the
    // handle's variant where the format uses one; false (type 0, no parser)
    // when memory runs out.
    bool Install(int32_t type, const AviDescription& description);
    void DropParser();

    uint8_t* workBuffer;
    std::unique_ptr<StreamParser> parser;
    int32_t streamType = STREAM_TYPE_AUTO;
    int32_t variant;
    ReadingSetup setup;
    // The processor runs the probe's SSE2 path, and its AVX2 path (asked
    // once, when built).
    bool vectorProbe;
    bool wideProbe;
    uint32_t aviFileAt = 0;
};

}  // namespace NAVO_STREAM
