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

// Copies into `f` the record fields that `fields` names, of those a row
// shows for themselves; the frame's kind and time are each format's own.
void ShowNamedFields(const H264_FRAME_INFO& r, uint32_t fields, FrameFacts& f) {
    if (fields & fmt::kFieldEncodeType) {
        f.encodeType = r.nEncodeType;
        f.codecName = f.kind == FrameKind::Audio ? AudioCodecName(r.nEncodeType) : VideoCodecName(r.nEncodeType);
    }
    // A data frame's frame type is its subtype; a video frame's is its kind.
    if ((fields & fmt::kFieldFrameType) && f.kind == FrameKind::Data) f.subtype = r.nFrameType;
    if (fields & fmt::kFieldPictureSize) {
        f.width = r.nWidth;
        f.height = r.nHeight;
    }
    if (fields & fmt::kFieldFrameRate) f.frameRate = r.nFrameRate;
    if (fields & fmt::kFieldScanMode) f.scanMode = r.nScanMode;
    if (fields & fmt::kFieldVideoCodec) f.videoCodec = r.nVideoCodec;
    if (fields & fmt::kFieldAudioParams) {
        f.channels = r.nChannels;
        f.bitsPerSample = StoredBitsPerSample(r.nEncodeType, r.nBitsPerSample);
        f.sampleRate = r.nSampleRate;
    }
}

// The entry named `kind` of a format's table of frame kinds; one that names
// no field for a kind the table does not name.
template <size_t N>
fmt::FrameKindFields KindFields(const fmt::FrameKindFields (&kinds)[N], const char* kind) {
    const fmt::FrameKindFields* entry = kind ? fmt::FindKind(kinds, uint32_t(N), kind) : nullptr;
    return entry ? *entry : fmt::FrameKindFields{kind, 0, 0};
}

// The DHAV and JFAV kinds: every head that is neither video nor audio is
// taken as data.
const char* AvKindName(const H264_FRAME_INFO& r, const FrameFacts& f) {
    if (r.nMediaType == FRAME_MEDIA_VIDEO) return f.kind == FrameKind::I ? "key" : "P or B";
    return r.nMediaType == FRAME_MEDIA_AUDIO ? "audio" : "data";
}

// The start-code kinds. Which audio head a record comes from shows only in
// its head's code byte; when that is not at hand (a dropped record's bytes
// may be gone), only what both audio heads set is shown.
fmt::FrameKindFields StartCodeKindFields(const H264_FRAME_INFO& r, const FrameFacts& f) {
    const auto& kinds = fmt::kStartCodeFrameKinds;
    switch (r.nMediaType) {
        case FRAME_MEDIA_VIDEO:
            return KindFields(kinds, f.kind == FrameKind::I ? "key" : f.kind == FrameKind::Type3 ? "type three" : "P");
        case FRAME_MEDIA_AUDIO: {
            const fmt::FrameKindFields plain = KindFields(kinds, "audio");
            const fmt::FrameKindFields extended = KindFields(kinds, "extended audio");
            if (f.dropped || r.nFrameLen < 4)
                return {"audio", plain.fields & extended.fields, plain.fieldsOnceKeySeen & extended.fieldsOnceKeySeen};
            return fmt::StartCodeOf(r.pFrame[3]) == fmt::kStartCodeExtAudio ? extended : plain;
        }
        case FRAME_MEDIA_DATA: return KindFields(kinds, "data");
        default: return KindFields(kinds, nullptr);
    }
}

const char* AviKindName(const H264_FRAME_INFO& r) {
    switch (r.nMediaType) {
        case FRAME_MEDIA_VIDEO: return "video";
        case FRAME_MEDIA_AUDIO: return "audio";
        default: return nullptr;
    }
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
    const uint32_t fields = KindFields(fmt::kAvFrameKinds, AvKindName(r, f)).fields;
    ShowNamedFields(r, fields, f);
    // The rate that a key head sets paces its channel's clock.
    std::optional<int32_t> keyFrameRate;
    if (fields & fmt::kFieldFrameRate) keyFrameRate = r.nFrameRate;
    const bool dataHead = r.nMediaType != FRAME_MEDIA_VIDEO && r.nMediaType != FRAME_MEDIA_AUDIO;
    if (dataHead && (r.nFrameType == fmt::kAvTextFrameType || r.nFrameType == fmt::kAvSubtypeFiveFrameType)) {
        // The table names no frame type for data frames: only the text block
        // and subtype 5 set it; any other value is left from an earlier frame.
        f.subtype = r.nFrameType;
    }
    const bool dated = (fields & fmt::kFieldDate) != 0;
    if (!head) {
        // Its head was not found in the input: the date alone.
        if (dated) f.time = DateTime(r);
        return;
    }
    f.channel = head->channel;
    if (f.IsVideo()) f.sequence = head->sequence;
    // Consecutive frames mostly share their date word.
    if (!lastDate_ || lastDate_->first != head->date) {
        const fmt::DateFields d = fmt::UnpackDateWord(head->date);
        lastDate_ = {head->date, CivilFromFields(d.year, d.month, d.day, d.hour, d.minute, d.second)};
    }
    // Every head runs its channel's clock, whether or not its row is dated.
    const CivilMillis time =
        avClock_.Time(head->channel, lastDate_->second, head->counter, f.IsVideo(), keyFrameRate, f.sequence);
    if (dated) f.time = time;
}

void FrameDescriber::DescribeStartCode(const H264_FRAME_INFO& r, FrameFacts& f) {
    const fmt::FrameKindFields kind = StartCodeKindFields(r, f);
    // P and plain audio heads take date, time and picture from the clock that
    // key heads set, and only once one has.
    const uint32_t clockFields = keySeen_ ? kind.fieldsOnceKeySeen : 0;
    ShowNamedFields(r, kind.fields | clockFields, f);
    // Key and type-3 heads carry their own date, to the second; the clock
    // puts the millisecond within the second in the time stamp.
    if (kind.fields & fmt::kFieldDate)
        f.time = DateTime(r);
    else if (clockFields & fmt::kFieldTimeStamp)
        f.time = DateTime(r, r.nTimeStamp);
    if (f.kind == FrameKind::I) keySeen_ = true;
}

void FrameDescriber::DescribeAvi(const H264_FRAME_INFO& r, const FeedPosition& position, FrameFacts& f) {
    if (!aviHeaderRead_) {
        // The first records come out of the chunk that holds the file's header.
        aviHeaderRead_ = true;
        aviHeader_ = ReadAviHeaderFacts(position.inMemory);
        aviClock_ = std::make_unique<AviClock>(aviHeader_);
    }
    f.timeBase = TimeBase::Offset;
    ShowNamedFields(r, KindFields(fmt::kAviFrameKinds, AviKindName(r)).fields, f);
    if (r.nMediaType == FRAME_MEDIA_VIDEO) {
        if (aviHeader_)
            if (const char* name = HandlerCodecName(aviHeader_->videoHandler)) f.codecName = name;
        // A dropped chunk keeps its place in the frame count, so that the
        // frames after it keep their times and the loss stays a gap.
        const int64_t at = aviClock_->NextVideo(r.nFrameRate);
        if (!f.dropped) f.time = at;
    } else if (r.nMediaType == FRAME_MEDIA_AUDIO) {
        if (aviHeader_) {
            if (const char* name = FormatTagName(aviHeader_->audioFormatTag)) f.codecName = name;
            if (aviHeader_->audioBits == 8 || aviHeader_->audioBits == 16)
                f.bitsPerSample = int32_t(aviHeader_->audioBits);
        }
        const int32_t bits = f.bitsPerSample.value_or(StoredBitsPerSample(r.nEncodeType, r.nBitsPerSample));
        if (!f.dropped) f.time = aviClock_->NextAudio(r.nDataLen, r.nSampleRate, bits);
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
