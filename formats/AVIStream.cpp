#include "AVIStream.h"

#include <algorithm>
#include <cstring>

#include "../core/ByteReader.h"
#include "../core/CodecNumbers.h"
#include "AviChunkIds.h"
#include "FrameKindFields.h"

namespace NAVO_STREAM {

namespace {

// A video head is taken only with this many bytes in hand behind its id; an
// audio head needs the size field alone.
constexpr uint32_t kVideoHeadBytes = 12;
constexpr uint32_t kAudioHeadBytes = 4;
constexpr uint32_t kSizeFieldLength = 4;

// An odd-sized chunk is followed by a zero pad byte; a few more are tolerated.
constexpr uint32_t kMostPadBytes = 10;

// The audio format's channel count is taken up to this; beyond it, or
// below 1, the file's count is not trusted and one channel is reported.
constexpr int32_t kMostAudioChannels = 8;

// A parameter set is looked for this far into a video payload.
constexpr uint32_t kParameterSetReach = 100;

constexpr uint32_t kDataChunkIdCount = sizeof kAviDataChunkIds / sizeof kAviDataChunkIds[0];
// Chunks that hold no frame but whose contents repeat data chunk ids: the
// closing index, the super index of the header, filler (which also holds
// the super index's placeholder), and the standard indexes "ix##" below.
const uint32_t kPassOverIds[] = {kAviIndexChunk, kAviSuperIndexChunk, kAviJunkChunk};
constexpr uint32_t kPassOverIdCount = sizeof kPassOverIds / sizeof kPassOverIds[0];
// Every head begins with one of these: "00dc", "00db" and "01wb" with the
// digit 0, the index chunks with "i", the filler with "J"; and one of the
// second bytes follows.
const uint8_t kHeadFirstBytes[] = {'0', 'i', 'J'};
const uint8_t kHeadSecondBytes[] = {'0', '1', 'd', 'n', 'x', 'U'};
// The first bytes each second byte follows (bit k for kHeadFirstBytes[k]):
// "00", "01"; "id", "in", "ix"; "JU".
const uint8_t kHeadSecondFollows[] = {1, 1, 2, 2, 2, 4};

bool IsDigit(uint32_t byte) { return byte >= '0' && byte <= '9'; }

// The first `count` bytes (1 to 4) of a standard index chunk id: "ix" and
// the two digits of the stream it indexes.
bool BeginsStreamIndexId(uint32_t prefix, uint32_t count) {
    static const uint8_t kLead[] = {'i', 'x'};
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t byte = prefix >> 8 * (count - 1 - k) & 0xFF;
        if (k < 2 ? byte != kLead[k] : !IsDigit(byte)) return false;
    }
    return true;
}

bool IsPassOverId(uint32_t word) {
    return BeginsOneOf(kPassOverIds, kPassOverIdCount, word, 4) || BeginsStreamIndexId(word, 4);
}

// The chunks that may follow a data chunk: another data chunk, or one that
// is passed over (the indexes that close the data, filler).
bool BeginsFollowingId(uint32_t prefix, uint32_t count) {
    return BeginsOneOf(kAviDataChunkIds, kDataChunkIdCount, prefix, count) ||
           BeginsOneOf(kPassOverIds, kPassOverIdCount, prefix, count) || BeginsStreamIndexId(prefix, count);
}

// 00 00 01 and a NAL header byte that opens a parameter set: an H.264
// sequence parameter set (type 7 in the low five bits) or an H.265 video
// parameter set (header byte 0x40).
bool IsParameterSetStart(const uint8_t* p) {
    return p[0] == 0 && p[1] == 0 && p[2] == 1 && ((p[3] & 0x1F) == 7 || p[3] == 0x40);
}

}  // namespace

AVIStream::AVIStream(uint8_t* workBuffer, const AviDescription& fileDescription, const ReadingSetup& setup)
    : StreamParser(workBuffer, setup), description(fileDescription) {
    SetHeadAnchor(0, kHeadFirstBytes, sizeof kHeadFirstBytes, kHeadSecondBytes, sizeof kHeadSecondBytes,
                  kHeadSecondFollows);
}

AVIStream::~AVIStream() = default;

bool AVIStream::IsFrameHead(const uint32_t* word) {
    const uint32_t w = *word;
    // Told apart by the first byte, so that the hunt's question about each
    // place the anchor finds costs a comparison or two.
    switch (w >> 24) {
        case '0': return w == kAviVideoChunk || w == kAviUncompressedVideoChunk || w == kAviAudioChunk;
        case 'i': return w == kAviIndexChunk || w == kAviSuperIndexChunk || BeginsStreamIndexId(w, 4);
        case 'J': return w == kAviJunkChunk;
        default: return false;
    }
}

HeadOutcome AVIStream::ParseFrameHead() {
    const uint32_t id = SyncWord();
    if (id == kAviVideoChunk || id == kAviUncompressedVideoChunk) return ParseVideoHead();
    if (id == kAviAudioChunk) return ParseAudioHead();
    if (IsPassOverId(id)) return PassOverChunk();
    return HeadOutcome::NeedMoreBytes();
}

HeadOutcome AVIStream::PassOverChunk() {
    if (Remaining() < kSizeFieldLength) return HeadOutcome::NeedMoreBytes();
    const uint32_t size = ReadLe32(Cursor());
    if (size > kMostPassOverSize) return HeadOutcome::Refused();
    // The size field, the contents and the pad byte that RIFF adds to a
    // chunk of odd size; nothing of them is read as a head.
    return HeadOutcome::PassOver(kSizeFieldLength + size + (size & 1));
}

HeadOutcome AVIStream::ParseVideoHead() {
    if (Remaining() < kVideoHeadBytes) return HeadOutcome::NeedMoreBytes();
    H264_FRAME_INFO* frame = AcquireRecord();
    if (frame == nullptr) return HeadOutcome::OutOfMemory();
    frame->nFrameRate = description.frameRate;
    frame->nWidth = description.width;
    frame->nHeight = description.height;
    frame->nMediaType = FRAME_MEDIA_VIDEO;
    // Settled by the tail check, which sees the whole payload.
    frame->nFrameType = 0;
    frame->nEncodeType = description.videoEncodeType;
    frame->nVideoCodec = description.videoEncodeType;
    // Only the low three bytes of the size are read.
    return TakeChunkBounds(*frame, ReadLe24(Cursor()));
}

HeadOutcome AVIStream::ParseAudioHead() {
    if (Remaining() < kAudioHeadBytes) return HeadOutcome::NeedMoreBytes();
    H264_FRAME_INFO* frame = AcquireRecord();
    if (frame == nullptr) return HeadOutcome::OutOfMemory();
    frame->nMediaType = FRAME_MEDIA_AUDIO;
    frame->nEncodeType = description.audioCodec == kAudioG711 ? kAudioG711 : kAudioOther;
    frame->nBitsPerSample = description.bitsPerSample;
    frame->nSampleRate = description.sampleRate;
    frame->nChannels =
        description.channels >= 1 && description.channels <= kMostAudioChannels ? description.channels : 1;
    // Only the low two bytes of the size are read.
    return TakeChunkBounds(*frame, ReadLe16(Cursor()));
}

// Cursor() is on the size field; the frame is the id, the size and the payload.
HeadOutcome AVIStream::TakeChunkBounds(H264_FRAME_INFO& frame, uint32_t payloadLength) {
    frame.nDataLen = payloadLength;
    frame.pFrame = Cursor() - 4;
    frame.pData = Cursor() + kSizeFieldLength;
    frame.nFrameLen = payloadLength + kRiffChunkHeaderLength;
    return HeadOutcome::Taken(kSizeFieldLength, payloadLength);
}

TailOutcome AVIStream::CheckFrameTail() {
    // The pad bytes belong to neither frame.
    SkipBytesOf(0, kMostPadBytes);
    // Another data chunk or the index must follow; bytes not in hand are not
    // waited for. After a full match SyncWord() holds the next id and
    // Cursor() stands on its size field.
    const TailOutcome outcome = TailOutcomeOf(ReadBytesBehind(BeginsFollowingId));
    if (outcome != TailOutcome::kNextFrameFollows) return outcome;
    if (currentFrame->nMediaType == FRAME_MEDIA_VIDEO)
        currentFrame->nFrameType = PayloadBeginsWithParameterSet(*currentFrame) ? 0 : 1;
    return TailOutcome::kNextFrameFollows;
}

void AVIStream::DescribeFrame(const H264_FRAME_INFO& record, FrameDetail& detail) const {
    const char* kind = record.nMediaType == FRAME_MEDIA_VIDEO ? "video" : "audio";
    detail.fields = FindKind(kAviFrameKinds, sizeof kAviFrameKinds / sizeof kAviFrameKinds[0], kind)->fields;
    // A data chunk of size 0 repeats the frame before it.
    detail.emptyChunk = !detail.Dropped() && record.nDataLen == 0;
}

bool AVIStream::PayloadBeginsWithParameterSet(const H264_FRAME_INFO& frame) const {
    // A start 00 00 01 at i, for i below the reach with its header byte in the
    // payload: found by the 01 at i + 2, skipped to with memchr, since most
    // payloads (all but the key frames') hold none.
    const uint32_t starts = frame.nDataLen > 3 ? std::min(kParameterSetReach, frame.nDataLen - 3) : 0;
    const uint8_t* p = frame.pData;
    for (uint32_t from = 2; from < starts + 2;) {
        const void* hit = std::memchr(p + from, 1, starts + 2 - from);
        if (hit == nullptr) return false;
        const uint32_t one = uint32_t(static_cast<const uint8_t*>(hit) - p);
        if (IsParameterSetStart(p + one - 2)) return true;
        from = one + 1;
    }
    return false;
}

}  // namespace NAVO_STREAM
