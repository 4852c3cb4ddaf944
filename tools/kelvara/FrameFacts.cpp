#include "FrameFacts.h"

#include <algorithm>

#include "Codecs.h"
#include "DropReason.h"
#include "core/DateWord.h"
#include "formats/FrameKindFields.h"
#include "formats/StartCodes.h"

namespace kelvara_tool {

namespace {

namespace fmt = NAVO_STREAM;

FrameKind VideoKind(int32_t frameType) {
    switch (frameType) {
        case 0: return FrameKind::I;
        case 1: return FrameKind::P;
        case 2: return FrameKind::B;
        case 3: return FrameKind::Type3;
        default: return FrameKind::Other;
    }
}

void SetPicture(const H264_FRAME_INFO& r, FrameFacts& f) {
    f.width = r.nWidth;
    f.height = r.nHeight;
    f.frameRate = r.nFrameRate;
}

void SetVideoCodec(const H264_FRAME_INFO& r, FrameFacts& f) {
    f.encodeType = r.nEncodeType;
    f.codecName = VideoCodecName(r.nEncodeType);
}

void SetAudio(const H264_FRAME_INFO& r, FrameFacts& f) {
    f.encodeType = r.nEncodeType;
    f.codecName = AudioCodecName(r.nEncodeType);
    f.channels = r.nChannels;
    f.bitsPerSample = StoredBitsPerSample(r.nEncodeType, r.nBitsPerSample);
    f.sampleRate = r.nSampleRate;
}

// The fields that the start-code format sets on frames of `kind`, from the
// formats' own table; none for a kind it does not name.
fmt::FrameKindFields StartCodeFields(const char* kind) {
    constexpr uint32_t count = sizeof fmt::kStartCodeFrameKinds / sizeof fmt::kStartCodeFrameKinds[0];
    const fmt::FrameKindFields* entry = fmt::FindKind(fmt::kStartCodeFrameKinds, count, kind);
    return entry ? *entry : fmt::FrameKindFields{kind, 0, 0};
}

CivilMillis DateTime(const H264_FRAME_INFO& r, int64_t millis = 0) {
    return CivilFromFields(r.nYear, r.nMonth, r.nDay, r.nHour, r.nMinute, r.nSecond, millis);
}

}  // namespace

const char* KindName(FrameKind kind) {
    switch (kind) {
        case FrameKind::I: return "I";
        case FrameKind::P: return "P";
        case FrameKind::B: return "B";
        case FrameKind::Type3: return "type-3";
        case FrameKind::Audio: return "audio";
        case FrameKind::Data: return "data";
        case FrameKind::Other: return "other";
        case FrameKind::Unknown: break;
    }
    return "unknown";
}

std::string FormatTime(CivilMillis t, TimeBase base) {
    return base == TimeBase::Calendar ? FormatCivil(t, true) : FormatOffset(t);
}

FrameFacts FrameDescriber::Describe(const H264_FRAME_INFO& record, int32_t streamType, const FeedPosition& position) {
    FrameFacts facts;
    facts.index = next_++;
    facts.dropped = record.nDataLen == 0;
    const Format format = FormatOf(streamType);
    const HeadFinder finder(format, variant_);
    // A dropped DHAV or JFAV record may be that of a damaged header, which
    // sets none of its fields, its frame address included.
    const bool pointerValid = !(facts.dropped && format == Format::DhavFamily);
    facts.offset = locator_.Locate(record, pointerValid, position, finder);
    std::optional<AvHead> head;
    if (format == Format::DhavFamily && facts.offset) head = ReadAvHead(position.inMemory, *facts.offset);
    if (facts.dropped && facts.offset)
        facts.dropReason = JudgeDrop(format, record, *facts.offset, position.inMemory, finder, head);
    if (facts.offset) locator_.Passed(*facts.offset, facts.dropped ? 0 : record.nFrameLen);
    if (format == Format::DhavFamily && facts.dropped && (!head || !head->checksumOk)) return facts;

    facts.described = true;
    DescribeRecord(record, facts);
    if (format == Format::DhavFamily)
        DescribeDhavFamily(record, head, facts);
    else if (format == Format::StartCode)
        DescribeStartCode(record, facts);
    else if (format == Format::Avi)
        DescribeAvi(record, position, facts);
    return facts;
}

void FrameDescriber::DescribeRecord(const H264_FRAME_INFO& record, FrameFacts& facts) const {
    facts.frameLen = record.nFrameLen;
    facts.dataLen = record.nDataLen;
    if (!facts.dropped) facts.payload = record.pData;
    switch (record.nMediaType) {
        case FRAME_MEDIA_VIDEO: facts.kind = VideoKind(record.nFrameType); break;
        case FRAME_MEDIA_AUDIO: facts.kind = FrameKind::Audio; break;
        case FRAME_MEDIA_DATA: facts.kind = FrameKind::Data; break;
        default: facts.kind = FrameKind::Other; break;
    }
}

void FrameDescriber::DescribeDhavFamily(const H264_FRAME_INFO& r, const std::optional<AvHead>& head, FrameFacts& f) {
    std::optional<int32_t> keyFrameRate;
    if (r.nMediaType == FRAME_MEDIA_VIDEO) {
        SetVideoCodec(r, f);
        if (f.kind == FrameKind::I) {
            SetPicture(r, f);
            keyFrameRate = r.nFrameRate;
        }
    } else if (r.nMediaType == FRAME_MEDIA_AUDIO) {
        SetAudio(r, f);
    } else if (r.nFrameType == fmt::kAvTextFrameType || r.nFrameType == fmt::kAvSubtypeFiveFrameType) {
        // Only the text block and subtype 5 set the frame type of a data
        // frame; any other value is left from an earlier frame.
        f.subtype = r.nFrameType;
    }
    if (!head) {
        // Its head was not found in the input: the date alone.
        f.time = DateTime(r);
        return;
    }
    f.channel = head->channel;
    if (f.IsVideo()) f.sequence = head->sequence;
    // Consecutive frames mostly share their date word.
    if (!lastDate_ || lastDate_->first != head->date) {
        const fmt::DateFields d = fmt::UnpackDateWord(head->date);
        lastDate_ = {head->date, CivilFromFields(d.year, d.month, d.day, d.hour, d.minute, d.second)};
    }
    f.time = avClock_.Time(head->channel, lastDate_->second, head->counter, f.IsVideo(), keyFrameRate, f.sequence);
}

void FrameDescriber::DescribeStartCode(const H264_FRAME_INFO& r, FrameFacts& f) {
    if (r.nMediaType == FRAME_MEDIA_VIDEO) {
        SetVideoCodec(r, f);
        if (f.kind == FrameKind::I || f.kind == FrameKind::Type3) {
            // Key and type-3 heads carry the full picture header and the date.
            const uint32_t fields = StartCodeFields(f.kind == FrameKind::I ? "key" : "type three").fields;
            SetPicture(r, f);
            if (fields & fmt::kFieldScanMode) f.scanMode = r.nScanMode;
            if (fields & fmt::kFieldVideoCodec) f.videoCodec = r.nVideoCodec;
            f.time = DateTime(r);
            if (f.kind == FrameKind::I) keySeen_ = true;
        } else if (keySeen_) {
            // P frames take picture and time from the clock that key heads set.
            const uint32_t fields = StartCodeFields("P").fieldsOnceKeySeen;
            if (fields & fmt::kFieldPictureSize) SetPicture(r, f);
            if (fields & fmt::kFieldTimeStamp) f.time = DateTime(r, r.nTimeStamp);
        }
    } else if (r.nMediaType == FRAME_MEDIA_AUDIO) {
        SetAudio(r, f);
        // The plain audio head is stamped by the clock too, the extended one not.
        if (keySeen_ && !f.dropped && r.nFrameLen >= 4) {
            const bool extended = fmt::StartCodeOf(r.pFrame[3]) == fmt::kStartCodeExtAudio;
            const uint32_t fields = StartCodeFields(extended ? "extended audio" : "audio").fieldsOnceKeySeen;
            if (fields & fmt::kFieldTimeStamp) f.time = DateTime(r, r.nTimeStamp);
        }
    } else if (r.nMediaType == FRAME_MEDIA_DATA) {
        f.subtype = r.nFrameType;
    }
}

void FrameDescriber::DescribeAvi(const H264_FRAME_INFO& r, const FeedPosition& position, FrameFacts& f) {
    if (!aviHeaderRead_) {
        // The first records come out of the chunk that holds the file's header.
        aviHeaderRead_ = true;
        aviHeader_ = ReadAviHeaderFacts(position.inMemory);
        aviClock_ = std::make_unique<AviClock>(aviHeader_);
    }
    f.timeBase = TimeBase::Offset;
    if (r.nMediaType == FRAME_MEDIA_VIDEO) {
        SetVideoCodec(r, f);
        if (aviHeader_)
            if (const char* name = HandlerCodecName(aviHeader_->videoHandler)) f.codecName = name;
        SetPicture(r, f);
        f.videoCodec = r.nVideoCodec;
        // A dropped chunk keeps its place in the frame count, so that the
        // frames after it keep their times and the loss stays a gap.
        const int64_t at = aviClock_->NextVideo(r.nFrameRate);
        if (!f.dropped) f.time = at;
    } else if (r.nMediaType == FRAME_MEDIA_AUDIO) {
        SetAudio(r, f);
        if (aviHeader_) {
            if (const char* name = FormatTagName(aviHeader_->audioFormatTag)) f.codecName = name;
            if (aviHeader_->audioBits == 8 || aviHeader_->audioBits == 16)
                f.bitsPerSample = int32_t(aviHeader_->audioBits);
        }
        if (!f.dropped) f.time = aviClock_->NextAudio(r.nDataLen, r.nSampleRate, *f.bitsPerSample);
    }
}

std::optional<IncompleteTail> FrameDescriber::Finish(const StreamBytes& last, int32_t streamType) const {
    const Format format = FormatOf(streamType);
    const HeadFinder finder(format, variant_);
    // The index behind an AVI file's data chunks holds chunk ids, not heads.
    uint64_t end = last.end;
    if (format == Format::Avi && aviHeader_ && aviHeader_->moviEnd) end = std::min(end, *aviHeader_->moviEnd);
    for (uint64_t at = std::max(locator_.NextFree(), last.begin); at + 4 <= end; ++at) {
        if (!finder.BeginsHead(last, at)) continue;
        const auto end = finder.FrameEnd(last, at);
        if (!end || *end > last.end) return IncompleteTail{at, last.end - at};
    }
    return std::nullopt;
}

std::optional<uint32_t> FrameDescriber::AviHandler() const {
    // A handler code of four zero bytes names nothing.
    if (!aviHeader_ || aviHeader_->videoHandler == 0) return std::nullopt;
    return aviHeader_->videoHandler;
}

}  // namespace kelvara_tool
