#include "NewStream.h"

#include "../core/AudioParams.h"
#include "../core/ByteReader.h"
#include "../core/CodecNumbers.h"
#include "../core/PackedDate.h"
#include "FrameKindFields.h"

namespace NAVO_STREAM {

namespace {

// Where the packed date word stands in a key or type-3 head's picture header.
constexpr uint32_t kPictureDateAt = 4;

bool InRange(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

}  // namespace

NewStream::NewStream(uint8_t* workBuffer, const ReadingSetup& setup)
    : StreamParser(workBuffer, setup), calendar(Moment()) {
    // Every head, of either variant, reads 00 00 01 and a code byte: the hunt
    // may skip to the 00 01, which rarely stand together elsewhere.
    const uint8_t zero = 0x00, one = 0x01;
    SetHeadAnchor(1, &zero, 1, &one, 1);
    SetCodeVariant(0);
}

NewStream::~NewStream() = default;

int32_t NewStream::Reset(int32_t mode) {
    if (mode != 2) seqByte = 0;
    return StreamParser::Reset(mode);
}

void NewStream::SetCodeVariant(int32_t variant) {
    StreamParser::SetCodeVariant(variant);
    codes.Choose(variant);
    startCodeI = StartCodeOf(codes.Current().key);
    startCodeP = StartCodeOf(codes.Current().p);
    startCodeB = StartCodeOf(codes.Current().b);
    startCodeAudio = StartCodeOf(codes.Current().audio);
}

bool NewStream::IsFrameHead(const uint32_t* word) {
    const uint32_t w = *word;
    return w == startCodeI || w == startCodeP || w == startCodeAudio || w == kStartCodeData || w == startCodeB ||
           w == kStartCodeExtKey || w == kStartCodeExtP || w == kStartCodeExtAudio;
}

HeadOutcome NewStream::ParseFrameHead() {
    const uint32_t code = SyncWord();
    const StartCodeHeadLayout* layout = StartCodeHeadLayoutOf(code, codes.Current());
    if (layout == nullptr || Remaining() < layout->headerLength) return HeadOutcome::NeedMoreBytes();
    const uint32_t headerLength = layout->headerLength;
    H264_FRAME_INFO* frame = AcquireRecord();
    if (frame == nullptr) return HeadOutcome::OutOfMemory();
    const uint8_t* header = Cursor();

    bool continuesSequence = true;
    if (code == startCodeI) {
        if (!ParseKeyHead(*frame, header)) return HeadOutcome::Refused();
    } else if (code == startCodeP) {
        continuesSequence = ParsePHead(*frame, header);
    } else if (code == startCodeAudio) {
        ParseAudioHead(*frame, header);
    } else if (code == kStartCodeData) {
        ParseDataHead(*frame, header);
    } else if (code == startCodeB) {
        if (!ParseTypeThreeHead(*frame, header)) return HeadOutcome::Refused();
    } else if (code == kStartCodeExtKey) {
        ParseExtKeyHead(*frame, header);
    } else if (code == kStartCodeExtP) {
        ParseExtPHead(*frame, header);
    } else {
        ParseExtAudioHead(*frame, header);
    }

    // A P frame after a gap in the sequence cannot be decoded as it stands.
    // The complete reading keeps its intact bytes and marks it. The immediate
    // one drops it, with its lengths counted one byte short as this format has
    // always reported them; an empty one keeps its length of 0: one short
    // would wrap round to a frame too large to assemble, and the rest of the
    // chunk, with the frames in it, would be thrown away with it.
    const bool keptBehindGap = !continuesSequence && readingMode == ReadingMode::kComplete;
    if (!continuesSequence && !keptBehindGap && frame->nDataLen > 0) frame->nDataLen -= 1u;
    frame->pFrame = Cursor() - 4;
    frame->pData = Cursor() + headerLength;
    frame->nFrameLen = frame->nDataLen + 4 + headerLength;
    if (keptBehindGap) return HeadOutcome::TakenBehindGap(headerLength, frame->nDataLen);
    if (!continuesSequence) return HeadOutcome::Dropped(headerLength, frame->nDataLen, DropReason::kSequenceBreak);
    return HeadOutcome::Taken(headerLength, frame->nDataLen);
}

TailOutcome NewStream::CheckFrameTail() {
    return TailOutcomeOf(ReadBytesBehindOneOf(kStartCodeTails, sizeof kStartCodeTails / sizeof kStartCodeTails[0]));
}

void NewStream::DescribeFrame(const H264_FRAME_INFO& record, FrameDetail& detail) const {
    // The head's code byte names its kind; P and plain audio heads carry the
    // clock's date, time and picture once a key head has started it.
    const uint32_t code = StartCodeOf(record.pFrame[3]);
    const char* kind = "data";
    bool stampedByClock = false;
    if (code == startCodeI || code == kStartCodeExtKey) {
        kind = "key";
    } else if (code == startCodeB) {
        kind = "type three";
    } else if (code == startCodeP || code == kStartCodeExtP) {
        kind = "P";
        stampedByClock = frameIntervalMs != 0;
    } else if (code == startCodeAudio) {
        kind = "audio";
        stampedByClock = frameIntervalMs != 0;
    } else if (code == kStartCodeExtAudio) {
        kind = "extended audio";
    }
    const FrameKindFields* fields =
        FindKind(kStartCodeFrameKinds, sizeof kStartCodeFrameKinds / sizeof kStartCodeFrameKinds[0], kind);
    detail.fields = fields->fields | (stampedByClock ? fields->fieldsOnceKeySeen : 0);
}

bool NewStream::ReadPictureHeader(H264_FRAME_INFO& frame, const uint8_t* header) {
    frame.nVideoCodec = header[0] & 0x0F;
    frame.nFrameRate = header[1];
    frame.nScanMode = header[1] >> 5;
    // Width and height are counted in units of 8 pixels, with two high bits
    // each in byte 0.
    frame.nWidth = int32_t(((header[0] >> 4 & 3) * 256 + header[2]) * 8);
    frame.nHeight = int32_t(((header[0] >> 6 & 3) * 256 + header[3]) * 8);
    if (!InRange(frame.nFrameRate, 1, 100) || !InRange(frame.nWidth, 1, 4096) || !InRange(frame.nHeight, 1, 4096))
        return false;
    StorePackedDate(frame, ReadLe32(header + kPictureDateAt));
    return true;
}

bool NewStream::ParseKeyHead(H264_FRAME_INFO& frame, const uint8_t* header) {
    const uint8_t codec = header[0] & 0x0F;
    if (!ReadPictureHeader(frame, header)) return false;
    const CalendarTime t = RecordingTimeOfWord(ReadLe32(header + kPictureDateAt), calendar);
    frame.nTimeStamp = int32_t(uint32_t(t));
    StartClock(t, frame);
    frame.nMediaType = FRAME_MEDIA_VIDEO;
    frame.nFrameType = 0;
    frame.nEncodeType = codec == 4 ? kEncodeH265 : codec == 5 ? 5 : kEncodeH264;
    lastEncodeType = frame.nEncodeType;
    TakePayloadLength(frame, kStartCodeKeyHead, header);
    seqByte = header[11];
    return true;
}

bool NewStream::ParseTypeThreeHead(H264_FRAME_INFO& frame, const uint8_t* header) {
    if (!ReadPictureHeader(frame, header)) return false;
    frame.nTimeStamp = int32_t(uint32_t(RecordingTimeOfWord(ReadLe32(header + kPictureDateAt), calendar)));
    frame.nMediaType = FRAME_MEDIA_VIDEO;
    frame.nFrameType = 3;
    frame.nEncodeType = 3;
    TakePayloadLength(frame, kStartCodeTypeThreeHead, header);
    seqByte = header[11];
    return true;
}

void NewStream::ParseExtKeyHead(H264_FRAME_INFO& frame, const uint8_t* header) {
    frame.nVideoCodec = header[0];
    frame.nFrameRate = header[1];
    frame.nScanMode = 0;
    frame.nWidth = int32_t(ReadLe16(header + 4) * 8);
    frame.nHeight = int32_t(ReadLe16(header + 6) * 8);
    const uint32_t date = ReadLe32(header + 8);
    StorePackedDate(frame, date);
    frame.nTimeStamp = int32_t(uint32_t(RecordingTimeOfWord(date, calendar)));
    // This head's clock runs from the stored 32-bit time stamp.
    StartClock(CalendarTime(uint32_t(frame.nTimeStamp)), frame);
    frame.nMediaType = FRAME_MEDIA_VIDEO;
    frame.nFrameType = 0;
    frame.nEncodeType = 2;
    TakePayloadLength(frame, kStartCodeExtKeyHead, header);
    seqByte = header[15];
}

bool NewStream::ParsePHead(H264_FRAME_INFO& frame, const uint8_t* header) {
    frame.nMediaType = FRAME_MEDIA_VIDEO;
    frame.nFrameType = 1;
    frame.nEncodeType = lastEncodeType;
    TakePayloadLength(frame, kStartCodePHead, header);
    const bool continues = ContinueSequence(header[3]);
    if (frameIntervalMs != 0) {
        AdvanceClock();
        StampFromClock(frame, true);
    }
    return continues;
}

void NewStream::ParseExtPHead(H264_FRAME_INFO& frame, const uint8_t* header) {
    frame.nMediaType = FRAME_MEDIA_VIDEO;
    frame.nFrameType = 1;
    frame.nEncodeType = 2;
    TakePayloadLength(frame, kStartCodeExtPHead, header);
    if (frameIntervalMs != 0) {
        AdvanceClock();
        StampFromClock(frame, true);
    }
    // The length's top byte doubles as the sequence byte.
    seqByte = header[3];
}

void NewStream::ParseAudioHead(H264_FRAME_INFO& frame, const uint8_t* header) {
    frame.nMediaType = FRAME_MEDIA_AUDIO;
    frame.nEncodeType = header[0];
    frame.nChannels = frame.nEncodeType == 31 ? 2 : 1;
    FillAudioParams(&frame, header[1]);
    TakePayloadLength(frame, kStartCodeAudioHead, header);
    if (frameIntervalMs != 0) StampFromClock(frame, false);
}

void NewStream::ParseExtAudioHead(H264_FRAME_INFO& frame, const uint8_t* header) {
    frame.nMediaType = FRAME_MEDIA_AUDIO;
    frame.nEncodeType = header[0];
    frame.nChannels = frame.nEncodeType == 31 ? 2 : 1;
    FillAudioParams(&frame, header[1]);
    if (frame.nEncodeType == 7 && header[1] == 4) {
        frame.nChannels = 2;
        frame.nBitsPerSample = 16;
        frame.nSampleRate = 16000;
    }
    TakePayloadLength(frame, kStartCodeExtAudioHead, header);
}

void NewStream::ParseDataHead(H264_FRAME_INFO& frame, const uint8_t* header) {
    frame.nMediaType = FRAME_MEDIA_DATA;
    frame.nFrameType = header[0] == 2 ? 5 : header[0];
    TakePayloadLength(frame, kStartCodeDataHead, header);
}

void NewStream::TakePayloadLength(H264_FRAME_INFO& frame, const StartCodeHeadLayout& layout, const uint8_t* header) {
    frame.nDataLen = PayloadLengthOf(layout, header);
}

bool NewStream::ContinueSequence(uint32_t sequence) {
    // A stored 0 stands for no previous value.
    if (seqByte == 0) seqByte = sequence;
    const bool continues = (seqByte <= sequence && sequence <= seqByte + 1) || (sequence == 0 && seqByte == 255);
    seqByte = sequence;
    return continues;
}

void NewStream::StartClock(CalendarTime t, const H264_FRAME_INFO& keyFrame) {
    const bool firstKeyHead = lastKeyTime == 0;
    lastKeyTime = t;
    clockSeconds = t;
    // A rate of 0 gives no interval; the clock keeps the previous one.
    if (keyFrame.nFrameRate != 0) frameIntervalMs = 1000u / uint32_t(keyFrame.nFrameRate);
    clockMillis = 0;
    // P frames up to the second key head keep the initial rate and size.
    if (!firstKeyHead) {
        lastFrameRate = keyFrame.nFrameRate;
        lastWidth = keyFrame.nWidth;
        lastHeight = keyFrame.nHeight;
    }
}

void NewStream::AdvanceClock() {
    clockMillis += int32_t(frameIntervalMs);
    if (clockMillis >= 1000) {
        clockSeconds += 1;
        clockMillis -= 1000;
    }
}

void NewStream::StampFromClock(H264_FRAME_INFO& frame, bool withPictureSize) {
    std::tm local;
    if (calendar.BreakDownLocal(clockSeconds, &local)) {
        frame.nYear = local.tm_year + 1900;
        frame.nMonth = local.tm_mon + 1;
        frame.nDay = local.tm_mday;
        frame.nHour = local.tm_hour;
        frame.nMinute = local.tm_min;
        frame.nSecond = local.tm_sec;
    }
    // For these frames the time stamp is the millisecond within the second.
    frame.nTimeStamp = clockMillis;
    if (withPictureSize) {
        frame.nFrameRate = lastFrameRate;
        frame.nWidth = lastWidth;
        frame.nHeight = lastHeight;
    }
}

}  // namespace NAVO_STREAM
