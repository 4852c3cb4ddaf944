#include "StreamParser.h"

#include <cstring>
#include <functional>

#include "ByteReader.h"
#include "WorkBuffer.h"

namespace NAVO_STREAM {

namespace {

constexpr uint32_t kNoByteRead = 0xFFFFFFFF;
// Fewer bytes than this at the top of the loop are carried without a scan.
constexpr uint32_t kShortTail = 16;

void WriteBe32(uint8_t* out, uint32_t word) {
    out[0] = uint8_t(word >> 24);
    out[1] = uint8_t(word >> 16);
    out[2] = uint8_t(word >> 8);
    out[3] = uint8_t(word);
}

}  // namespace

StreamParser::StreamParser(uint8_t* buffer) : workBuffer(buffer), cursor(buffer) { SetCodeVariant(0); }

StreamParser::~StreamParser() {
    if (currentFrame != nullptr) frameList.ReleaseFrame(currentFrame);
    currentFrame = nullptr;
}

bool StreamParser::ParseFrameHead() { return true; }

bool StreamParser::CheckFrameTail() { return true; }

H264_FRAME_INFO* StreamParser::AcquireRecord() {
    currentFrame = frameList.AcquireFrame();
    if (currentFrame == nullptr) outOfMemory = true;
    return currentFrame;
}

bool StreamParser::RejectHead() {
    headRejected = true;
    return false;
}

bool BeginsOneOf(const uint32_t* heads, uint32_t count, uint32_t prefix, uint32_t read) {
    const uint32_t shift = 8 * (4 - read);
    for (uint32_t i = 0; i < count; ++i)
        if (heads[i] >> shift == prefix) return true;
    return false;
}

bool StreamParser::NextBytesBeginOneOf(const uint32_t* heads, uint32_t count) {
    return NextBytesBegin(
        [heads, count](uint32_t prefix, uint32_t read) { return BeginsOneOf(heads, count, prefix, read); });
}

void StreamParser::SetHeadAnchor(uint32_t position, uint8_t value) {
    headAnchor.present = position < 4;
    headAnchor.position = uint8_t(position);
    headAnchor.value = value;
}

bool StreamParser::InWorkBuffer(const uint8_t* p) const {
    std::less_equal<const uint8_t*> notAfter;
    return notAfter(workBuffer, p) && notAfter(p, workBuffer + kWorkBufferSize);
}

int32_t StreamParser::InputData(uint8_t* data, uint32_t len) {
    if (data == nullptr || len == 0) return -1;

    // A chunk that would overfill the work buffer costs everything held; the
    // frames of the previous call can still be taken.
    if (uint64_t(heldBytes) + len > kWorkBufferSize) {
        ThrowAwayHeld();
        return 0;
    }
    // The bytes kept by the previous call move to the start of the buffer,
    // where a pending frame's record already expects them.
    if (cursor != workBuffer) {
        std::memmove(workBuffer, cursor, heldBytes);
        CountCopy(heldBytes);
        cursor = workBuffer;
    }
    frameList.RecycleReady();
    syncWord = kNoByteRead;
    priorEnd = nullptr;
    priorCount = 0;

    if (needBytes != 0) {
        // The chunk lies wholly within the pending frame: it only grows.
        if (len < needBytes) {
            AppendHeld(data, len);
            needBytes -= len;
            return 0;
        }
        // A pending frame without a record cannot be finished: give it up.
        if (currentFrame == nullptr) {
            needBytes = 0;
            heldBytes = 0;
            return 0;
        }
        // The chunk completes the pending frame, which now lies whole at the
        // start of the work buffer; the rest of the chunk is parsed where it lies.
        priorEnd = workBuffer + heldBytes;
        priorCount = heldBytes;
        AppendHeld(data, needBytes);
        cursor = data + needBytes;
        remaining = len - needBytes;
        if (!CheckFrameTail()) {
            // Scan the whole chunk again from its first byte.
            currentFrame->nDataLen = 0;
            heldBytes = 0;
            cursor = data;
            remaining = len;
        }
        needBytes = 0;
        frameList.PushReady(currentFrame);
        currentFrame = nullptr;
        dataStart = data;
    } else if (heldBytes > 0) {
        // A carry: the chunk joins it and the work buffer is parsed.
        AppendHeld(data, len);
        remaining = heldBytes;
        dataStart = workBuffer;
    } else {
        // Nothing held: frames are cut from the chunk where it lies.
        cursor = data;
        remaining = len;
        dataStart = data;
    }
    return ParseInHand();
}

int32_t StreamParser::ParseInHand() {
    bool afterRejectedHead = false;
    for (;;) {
        if (!afterRejectedHead && remaining > 0 && remaining < kShortTail) return CarryShortTail();
        afterRejectedHead = false;

        ScanForHead();
        if (remaining == 0) return CarryWindow();

        // A head is parsed only when its four bytes lie in the data in hand;
        // a register value left over from a failed tail check may not.
        const bool headInHand = uint32_t(cursor - dataStart) >= 4;
        if (headInHand && ParseFrameHead()) {
            if (needBytes <= remaining) {
                FinishFrameInHand();
                continue;
            }
            if (needBytes >= kLargeFrameLimit) return OnFrameTooLarge();
            return OnFrameStraddles();
        }

        if (currentFrame != nullptr) {
            frameList.ReleaseFrame(currentFrame);
            currentFrame = nullptr;
        }
        if (outOfMemory) {
            DropEverything();
            return -1;
        }
        if (headRejected || !headInHand) {
            // Passed over as though it were no head: hunt on from the byte
            // behind its four bytes.
            headRejected = false;
            syncWord = syncWord << 8 | *cursor;
            ++cursor;
            --remaining;
            afterRejectedHead = true;
            continue;
        }
        return OnHeadNotTaken();
    }
}

void StreamParser::ScanForHead() {
    // The question comes before each shift, so a head that CheckFrameTail left
    // in the register is taken without reading a byte.
    const HeadAnchor anchor = headAnchor;
    if (!anchor.present) {
        ScanEveryByte(remaining);
        return;
    }
    // The register values whose anchor byte was read before this scan began
    // are asked about one by one, as the plain hunt asks.
    const uint32_t lag = 3u - anchor.position;
    if (!ScanEveryByte(lag)) return;
    // From here on a value can be a head only when its anchor byte, `lag`
    // bytes before its last one, is the anchor: the values in between are
    // shifted through without a question, which is all the plain hunt would
    // have done with them.
    while (remaining > 0) {
        const uint8_t* from = cursor - lag;
        const void* hit = std::memchr(from, anchor.value, remaining);
        if (hit == nullptr) {
            ShiftIn(remaining);
            return;
        }
        ShiftIn(uint32_t(static_cast<const uint8_t*>(hit) - from) + 1);
        // The plain hunt does not ask about the value that used up the data.
        if (remaining == 0 || IsFrameHead(&syncWord)) return;
    }
}

bool StreamParser::ScanEveryByte(uint32_t limit) {
    // True when `limit` bytes were shifted in without meeting a head and more
    // are in hand; the register's present value has then been asked about.
    for (uint32_t shifted = 0; remaining > 0 && !IsFrameHead(&syncWord); ++shifted) {
        if (shifted == limit) return true;
        syncWord = syncWord << 8 | *cursor;
        ++cursor;
        --remaining;
    }
    return false;
}

void StreamParser::ShiftIn(uint32_t count) {
    // Four bytes or more leave only the last four in the register.
    if (count >= 4) {
        syncWord = ReadBe32(cursor + count - 4);
    } else {
        for (uint32_t i = 0; i < count; ++i) syncWord = syncWord << 8 | cursor[i];
    }
    cursor += count;
    remaining -= count;
}

void StreamParser::FinishFrameInHand() {
    cursor += needBytes;
    remaining -= needBytes;
    if (!CheckFrameTail()) {
        // Dropped; the scan goes on from behind the header, so a head hidden in
        // a damaged frame's payload is still found.
        currentFrame->nDataLen = 0;
        cursor -= needBytes;
        remaining += needBytes;
    }
    frameList.PushReady(currentFrame);
    currentFrame = nullptr;
}

int32_t StreamParser::OnHeadNotTaken() {
    // The head's header is not in hand yet: the head and all behind it are
    // offered again with the next chunk, unless they could not be kept.
    needBytes = 0;
    if (uint64_t(heldBytes) + remaining + 4 >= kWorkBufferSize) {
        heldBytes = 0;
        cursor = workBuffer;
        return 0;
    }
    uint8_t head[4];
    WriteBe32(head, syncWord);
    HoldForNextCall(head, 4, cursor, remaining);
    return 0;
}

int32_t StreamParser::OnFrameTooLarge() {
    // Given up at once; its later bytes are scanned over when they come.
    currentFrame->nDataLen = 0;
    currentFrame->nFrameLen = 0;
    frameList.PushReady(currentFrame);
    currentFrame = nullptr;
    cursor = workBuffer;
    heldBytes = 0;
    needBytes = 0;
    return 0;
}

int32_t StreamParser::OnFrameStraddles() {
    // The frame's first part is kept and the next chunk completes it.
    H264_FRAME_INFO& frame = *currentFrame;
    const uint32_t firstPart = frame.nFrameLen - needBytes;
    const bool consistent =
        frame.nFrameLen >= needBytes && firstPart <= uint32_t(cursor - dataStart) && frame.pData >= frame.pFrame;
    if (!consistent) return OnFrameTooLarge();
    const uint32_t payloadOffset = uint32_t(frame.pData - frame.pFrame);
    const uint32_t stillNeeded = needBytes - remaining;
    if (!HoldForNextCall(nullptr, 0, cursor - firstPart, firstPart + remaining)) return OnFrameTooLarge();
    // The addresses the frame will have once the next call has moved the held
    // bytes to the start of the work buffer.
    frame.pData = workBuffer + payloadOffset;
    frame.pFrame = workBuffer;
    needBytes = stillNeeded;
    return 0;
}

int32_t StreamParser::CarryShortTail() {
    // The register's bytes go in front: they lie before `cursor` and may be
    // the start of a head that the tail completes.
    uint8_t head[4];
    uint32_t headLen = 0;
    if (syncWord != kNoByteRead) {
        WriteBe32(head, syncWord);
        headLen = 4;
    }
    if (!HoldForNextCall(head, headLen, cursor, remaining)) {
        heldBytes = 0;
        cursor = workBuffer;
    }
    needBytes = 0;
    return 0;
}

int32_t StreamParser::CarryWindow() {
    // The last four bytes read may be the beginning of a head.
    needBytes = 0;
    const uint32_t inData = uint32_t(cursor - dataStart);
    if (inData >= 4) {
        if (!HoldForNextCall(nullptr, 0, cursor - 4, 4)) ThrowAwayHeld();
        return 0;
    }
    // The chunk holds fewer than four bytes before `cursor`: the others are
    // the last bytes of the frame that this chunk completed.
    uint8_t window[4];
    const uint32_t fromPrior = priorCount < 4 - inData ? priorCount : 4 - inData;
    std::memcpy(window, priorEnd - fromPrior, fromPrior);
    std::memcpy(window + fromPrior, dataStart, inData);
    CountCopy(fromPrior + inData);
    if (!HoldForNextCall(window, fromPrior + inData, cursor, 0)) ThrowAwayHeld();
    return 0;
}

bool StreamParser::HoldForNextCall(const uint8_t* prefix, uint32_t prefixLen, const uint8_t* source, uint32_t count) {
    const uint32_t total = prefixLen + count;
    if (uint64_t(heldBytes) + total <= kWorkBufferSize) {
        uint8_t* destination = workBuffer + heldBytes;
        if (prefixLen > 0) std::memmove(destination, prefix, prefixLen);
        if (count > 0) std::memmove(destination + prefixLen, source, count);
        CountCopy(total);
        cursor = destination;
        heldBytes = total;
        return true;
    }
    // No room behind the protected bytes: keep them where they lie when they
    // already stand in the work buffer; the next call moves them to its start.
    if (InWorkBuffer(source) && uint32_t(source - workBuffer) >= prefixLen &&
        (prefixLen == 0 || std::memcmp(source - prefixLen, prefix, prefixLen) == 0)) {
        cursor = const_cast<uint8_t*>(source) - prefixLen;
        heldBytes = total;
        return true;
    }
    return false;
}

void StreamParser::AppendHeld(const uint8_t* source, uint32_t count) {
    std::memcpy(workBuffer + heldBytes, source, count);
    CountCopy(count);
    heldBytes += count;
}

void StreamParser::ThrowAwayHeld() {
    needBytes = 0;
    heldBytes = 0;
    cursor = workBuffer;
    if (currentFrame != nullptr) {
        frameList.ReleaseFrame(currentFrame);
        currentFrame = nullptr;
    }
}

void StreamParser::DropEverything() {
    outOfMemory = false;
    headRejected = false;
    StreamParser::Reset(1);
}

H264_FRAME_INFO* StreamParser::GetNextFrame() {
    H264_FRAME_INFO* record = frameList.PopReady();
    lastFrame = record;
    // Back in the pool at once; it stays unchanged until a later chunk takes it.
    if (record != nullptr) frameList.ReleaseFrame(record);
    return record;
}

H264_FRAME_INFO* StreamParser::GetNextKeyFrame() {
    for (;;) {
        H264_FRAME_INFO* record = frameList.PopReady();
        lastFrame = record;
        if (record == nullptr) return nullptr;
        frameList.ReleaseFrame(record);
        // Only a video record is a key frame: audio and data records carry a
        // frame type of an earlier use.
        if (record->nMediaType == FRAME_MEDIA_VIDEO && record->nFrameType == 0) return record;
    }
}

int32_t StreamParser::Reset(int32_t mode) {
    if (mode == 2) return 0;
    remaining = 0;
    heldBytes = 0;
    needBytes = 0;
    cursor = workBuffer;
    frameList.RecycleReady();
    seqByte = 0;
    if (currentFrame != nullptr) {
        frameList.ReleaseFrame(currentFrame);
        currentFrame = nullptr;
    }
    return 0;
}

void StreamParser::SetCodeVariant(int32_t variant) {
    codeVariant = variant;
    if (variant != 0 && variant != 1) return;
    const bool first = variant == 0;
    codeI = first ? 0xFD : 0xFC;
    codeP = first ? 0xFC : 0xFD;
    codeB = first ? 0xFA : 0xFE;
    codeAudio = first ? 0xF0 : 0xFA;
    startCodeI = 0x00000100u + uint32_t(codeI);
    startCodeP = 0x00000100u + uint32_t(codeP);
    startCodeB = 0x00000100u + uint32_t(codeB);
    startCodeAudio = 0x00000100u + uint32_t(codeAudio);
}

}  // namespace NAVO_STREAM
