#include "AvFrameStream.h"

#include "../core/AudioParams.h"
#include "../core/ByteReader.h"
#include "../core/CodecNumbers.h"
#include "../core/PackedDate.h"
#include "FrameKindFields.h"

namespace NAVO_STREAM {

namespace {

// Offsets from the first magic byte.
constexpr uint32_t kHeaderLength = kAvHeaderLength;
constexpr uint32_t kTailLength = 8;
// Header bytes behind the magic, all of which must be in hand to parse a head.
constexpr uint32_t kHeaderBehindMagic = kHeaderLength - 4;

// A key frame's extension holds two four-byte blocks, told apart by a tag.
constexpr uint8_t kPictureTag = 0x80;
constexpr uint8_t kCodecTag = 0x81;
constexpr uint32_t kKeyBlocksLength = 8;
// An audio frame's extension: channels, codec number and rate code at 1-3.
constexpr uint32_t kAudioFieldsLength = 4;

constexpr int32_t kDataCode = 0xF1;
constexpr uint8_t kTextSubtype = 6;
constexpr uint8_t kSubtypeFive = 5;
// "TEXT", four bytes not read, the text length, then the text.
constexpr uint32_t kTextBlockHead = 12;

}  // namespace

AvFrameStream::AvFrameStream(uint8_t* buffer, const AvFrameFormat& avFormat, const ReadingSetup& setup)
    : StreamParser(buffer, setup), format(avFormat), calendar(Moment()) {
    for (ChannelState& channel : channels) channel.lastEncodeType = avFormat.initialEncodeType;
    // Every head ends with the magic's last two bytes ("AV"), which rarely
    // stand together elsewhere, so the hunt may skip to them.
    const uint8_t third = uint8_t(avFormat.magic >> 8), fourth = uint8_t(avFormat.magic);
    SetHeadAnchor(2, &third, 1, &fourth, 1);
}

AvFrameStream::~AvFrameStream() = default;

void AvFrameStream::SetCodeVariant(int32_t variant) {
    StreamParser::SetCodeVariant(variant);
    codes.Choose(variant);
}

bool AvFrameStream::IsAvFrameHead(const uint32_t* word) const { return *word == format.magic; }

TypeCodes AvFrameStream::CurrentTypeCodes() const {
    if (format.typeCodesFromTable) return codes.Current();
    return {0xFD, 0xFC, 0xFE, 0xF0};
}

HeadOutcome AvFrameStream::ParseAvFrameHead() {
    textPending = false;
    textSettled = false;
    headDamaged = false;
    if (Remaining() < kHeaderBehindMagic) return HeadOutcome::NeedMoreBytes();
    uint8_t* header = Cursor() - 4;
    // The next head lies a frame length on; its fetch starts before the work
    // on this one.
    PrefetchAhead(ReadLe32(header + kAvFrameLengthAt) - 4, kHeaderLength);
    if (format.byteSevenMustBeZero && header[7] != 0) return HeadOutcome::Refused();

    // Every complete header takes a record, also one that is then refused or
    // waits for its extension area: the base gives such a record back to the
    // pool, and the pool's order decides which earlier use later records show.
    H264_FRAME_INFO* frame = AcquireRecord();
    if (frame == nullptr) return HeadOutcome::OutOfMemory();
    // One dropped record for the damaged head, whose fields are not trusted:
    // the next head is looked for behind the sequence number, in the frame
    // length field, and the hunt goes on inside the header otherwise.
    if (!AvHeaderChecksumHolds(header)) {
        headDamaged = true;
        return HeadOutcome::DamagedHead(kAvSequenceAt - 4, 4, DropReason::kChecksum);
    }

    extensionLength = header[kAvExtensionLengthAt];
    if (Remaining() < kHeaderBehindMagic + extensionLength) return HeadOutcome::NeedMoreBytes();
    const uint32_t frameLength = ReadLe32(header + kAvFrameLengthAt);
    // A length that leaves no room for header, extension and tail names no frame.
    if (frameLength < kHeaderLength + extensionLength + kTailLength) return HeadOutcome::Refused();

    const uint32_t date = ReadLe32(header + kAvDateAt);
    StorePackedDate(*frame, date);
    frame->nTimeStamp = int32_t(uint32_t(RecordingTimeOfWord(date, calendar)));
    frame->nFrameLen = frameLength;
    frame->nDataLen = frameLength - kHeaderLength - extensionLength - kTailLength;
    frame->pFrame = header;
    frame->pData = frame->pFrame + kHeaderLength + extensionLength;
    const HeadOutcome taken = HeadOutcome::Taken(kHeaderBehindMagic, frameLength - kHeaderLength);

    const TypeCodes codes = CurrentTypeCodes();
    const int32_t type = header[kAvTypeAt];
    ChannelState& channel = channels[header[kAvChannelAt]];
    if (type == codes.key) {
        if (!ParseKeyFrame(*frame, header, channel)) return HeadOutcome::Refused();
    } else if (type == codes.p || type == codes.b) {
        // A frame after a break in its channel's sequence cannot be decoded
        // as it stands: the immediate reading drops it, the complete one
        // keeps its intact bytes and marks it.
        if (!ParseInterFrame(*frame, header, type == codes.p, channel)) {
            if (readingMode == ReadingMode::kComplete)
                return HeadOutcome::TakenBehindGap(taken.headerLength, taken.bodyLength);
            return HeadOutcome::Dropped(taken.headerLength, taken.bodyLength, DropReason::kSequenceBreak);
        }
    } else if (type == codes.audio) {
        if (!ParseAudioFrame(*frame, header)) return HeadOutcome::Refused();
    } else if (type == kDataCode) {
        ParseDataFrame(*frame, header);
    } else {
        frame->nMediaType = FRAME_MEDIA_DATA;
    }
    return taken;
}

bool AvFrameStream::ParseKeyFrame(H264_FRAME_INFO& frame, const uint8_t* header, ChannelState& channel) {
    frame.nMediaType = FRAME_MEDIA_VIDEO;
    // Taken before the blocks are looked at, so a refused key frame sets it too.
    channel.lastSequence = ReadLe32(header + kAvSequenceAt);
    // An extension too short for both blocks has neither.
    if (extensionLength < kKeyBlocksLength) return false;
    const uint8_t* first = header + kHeaderLength;
    const uint8_t* second = first + 4;
    const uint8_t* picture;
    const uint8_t* codec;
    if (first[0] == kPictureTag && second[0] == kCodecTag) {
        picture = first;
        codec = second;
    } else if (first[0] == kCodecTag && second[0] == kPictureTag) {
        codec = first;
        picture = second;
    } else {
        return false;
    }
    frame.nWidth = int32_t(picture[2]) * 8;
    frame.nHeight = int32_t(picture[3]) * 8;
    frame.nFrameRate = codec[3];
    switch (picture[1]) {
        case 0: frame.nScanMode = 2; break;
        case 1: frame.nScanMode = 1; break;
        case 2: frame.nScanMode = 0; break;
        default: break;  // other scan codes leave the field as it was
    }
    frame.nFrameType = 0;
    if (!ApplyVideoCodec(frame, codec[2])) return false;
    channel.lastEncodeType = frame.nEncodeType;
    return true;
}

bool AvFrameStream::ApplyVideoCodec(H264_FRAME_INFO& frame, uint8_t codec) const {
    if (codec == 1) {
        frame.nEncodeType = kEncodeH264;
    } else if (codec == 2 || (codec == 8 && format.codecEightIsH264)) {
        frame.nEncodeType = kEncodeH264;
        frame.nVideoCodec = kEncodeH264;
    } else if (codec == 0x0C) {
        frame.nEncodeType = kEncodeH265;
        frame.nVideoCodec = kEncodeH265;
    } else if (format.unknownCodecRefuses) {
        return false;
    }
    return true;
}

bool AvFrameStream::ParseInterFrame(H264_FRAME_INFO& frame, const uint8_t* header, bool isP, ChannelState& channel) {
    // Equal to the channel's last video sequence number or one above it
    // passes; 0 means none seen yet. The step up is counted without
    // wrap-around, so an equal number passes at the top of the range too, and
    // 0 after it does not.
    const uint32_t sequence = ReadLe32(header + kAvSequenceAt);
    if (channel.lastSequence == 0) channel.lastSequence = sequence;
    const bool continues = uint64_t(sequence) <= uint64_t(channel.lastSequence) + 1 && sequence >= channel.lastSequence;
    channel.lastSequence = sequence;
    frame.nMediaType = FRAME_MEDIA_VIDEO;
    frame.nFrameType = isP ? 1 : 2;
    frame.nEncodeType = channel.lastEncodeType;
    return continues;
}

bool AvFrameStream::ParseAudioFrame(H264_FRAME_INFO& frame, const uint8_t* header) const {
    if (extensionLength < kAudioFieldsLength) return false;
    const uint8_t* fields = header + kHeaderLength;
    frame.nMediaType = FRAME_MEDIA_AUDIO;
    frame.nEncodeType =
        fields[2] == kAudioG711MuLawAsRecorded && format.audioTenIsTwentyTwo ? kAudioG711MuLaw : fields[2];
    frame.nChannels = fields[1];
    FillAudioParams(&frame, fields[3]);
    return true;
}

void AvFrameStream::ParseDataFrame(H264_FRAME_INFO& frame, const uint8_t* header) {
    frame.nMediaType = FRAME_MEDIA_DATA;
    const uint8_t subtype = header[kAvSubtypeAt];
    if (subtype == kTextSubtype) textPending = true;
    if (subtype == kSubtypeFive) frame.nFrameType = kAvSubtypeFiveFrameType;
}

TailOutcome AvFrameStream::CheckAvFrameTail() {
    TailOutcome outcome = TailOutcomeOf(ReadBytesBehindOneOf(&format.magic, 1));
    // In the complete reading a frame proves itself whole by its own tail,
    // whatever follows it.
    if (outcome != TailOutcome::kNextFrameFollows && readingMode == ReadingMode::kComplete && !headDamaged &&
        OwnTailRepeatsLength(*currentFrame))
        outcome = TailOutcome::kNextFrameFollows;
    if (outcome == TailOutcome::kUndecided) return outcome;
    if (outcome == TailOutcome::kNextFrameFollows && textPending) SettleTextBlock(*currentFrame);
    textPending = false;
    return outcome;
}

bool AvFrameStream::OwnTailRepeatsLength(const H264_FRAME_INFO& frame) {
    // The frame lies whole from pFrame on; the last four bytes of its 8-byte
    // tail repeat its length. The tail's first four bytes differ from writer
    // to writer and are not judged.
    return frame.nFrameLen >= kHeaderLength + kTailLength &&
           ReadLe32(frame.pFrame + frame.nFrameLen - 4) == frame.nFrameLen;
}

void AvFrameStream::DescribeAvFrame(const H264_FRAME_INFO& record, FrameDetail& detail) const {
    // A damaged head's fields are not its own: nothing of it is told.
    if (detail.dropReason == DropReason::kChecksum) return;
    const uint8_t* header = record.pFrame;
    detail.hasChannel = true;
    detail.channel = header[kAvChannelAt];
    detail.hasCounter = true;
    detail.counter = uint16_t(ReadLe16(header + kAvCounterAt));
    const char* kind = "data";
    if (record.nMediaType == FRAME_MEDIA_VIDEO) {
        detail.hasSequence = true;
        detail.sequence = ReadLe32(header + kAvSequenceAt);
        kind = record.nFrameType == 0 ? "key" : "P or B";
    } else if (record.nMediaType == FRAME_MEDIA_AUDIO) {
        kind = "audio";
    }
    const FrameKindFields* fields = FindKind(kAvFrameKinds, sizeof kAvFrameKinds / sizeof kAvFrameKinds[0], kind);
    detail.fields = fields->fields;
    detail.tailRepeatsLength = !detail.Dropped() && OwnTailRepeatsLength(record);
    // The data kinds name no frame type: only a text block and subtype 5 set it.
    const bool dataHead = record.nMediaType != FRAME_MEDIA_VIDEO && record.nMediaType != FRAME_MEDIA_AUDIO;
    if (dataHead && header[kAvTypeAt] == kDataCode && (textSettled || header[kAvSubtypeAt] == kSubtypeFive))
        detail.fields |= kFieldFrameType;
}

void AvFrameStream::SettleTextBlock(H264_FRAME_INFO& frame) {
    // The whole frame lies from pFrame on, in the chunk or in the work buffer.
    // A text block's 12-byte head must lie within the payload.
    if (frame.nDataLen < kTextBlockHead) return;
    uint8_t* block = frame.pData;
    if (block[0] != 'T' || block[1] != 'E' || block[2] != 'X' || block[3] != 'T') return;
    const uint32_t textLength = ReadLe32(block + 8);
    frame.pData = block + kTextBlockHead;
    frame.nFrameType = kAvTextFrameType;
    textSettled = true;
    const uint32_t roomInFrame = uint32_t(frame.pFrame + frame.nFrameLen - frame.pData);
    if (textLength < format.textLengthLimit && textLength < roomInFrame) {
        // A zero byte behind the text, in the frame's own bytes, lets the host
        // read the text where it lies.
        frame.nDataLen = textLength;
        frame.pData[textLength] = 0;
    } else {
        // The length is not taken: the record names the rest of the payload.
        frame.nDataLen -= kTextBlockHead;
    }
}

}  // namespace NAVO_STREAM
