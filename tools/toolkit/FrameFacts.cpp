#include "FrameFacts.h"

#include "Codecs.h"
#include "ParameterSets.h"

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
    if (fields & fmt::kFieldFrameRate) f.frameRate = FrameRate::Whole(r.nFrameRate);
    if (fields & fmt::kFieldScanMode) f.scanMode = r.nScanMode;
    if (fields & fmt::kFieldVideoCodec) f.videoCodec = r.nVideoCodec;
    if (fields & fmt::kFieldAudioParams) {
        f.channels = r.nChannels;
        f.bitsPerSample = StoredBitsPerSample(r.nEncodeType, r.nBitsPerSample);
        f.sampleRate = r.nSampleRate;
    }
}

// The stream of an AVI file whose data chunks carry `index` ("00dc" stream
// 0, "01wb" stream 1), when the header describes it as of `type`.
const AviStreamFacts* AviStream(const AviFileFacts& header, size_t index, uint32_t type) {
    if (index >= header.streams.size() || header.streams[index].type != type) return nullptr;
    return &header.streams[index];
}

// The audio format's counts that are taken as they stand; beyond them the
// record's own values serve (one channel, its sample rate).
constexpr uint32_t kMostAudioChannels = 8;
constexpr uint32_t kHighestSampleRate = 768000;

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

TimeBase TimeBaseOf(int32_t streamType) {
    return streamType == STREAM_TYPE_AVI ? TimeBase::Offset : TimeBase::Calendar;
}

std::string FormatTime(CivilMillis t, TimeBase base) {
    return base == TimeBase::Calendar ? FormatCivil(t, true) : FormatOffset(t);
}

FrameKind KindOfRecord(const H264_FRAME_INFO& record) {
    switch (record.nMediaType) {
        case FRAME_MEDIA_VIDEO: return VideoKind(record.nFrameType);
        case FRAME_MEDIA_AUDIO: return FrameKind::Audio;
        case FRAME_MEDIA_DATA: return FrameKind::Data;
        default: return FrameKind::Other;
    }
}

FrameFacts FrameDescriber::Describe(const H264_FRAME_INFO& record, const FrameDetail& detail, int32_t streamType) {
    FrameFacts facts;
    facts.index = next_++;
    facts.offset = detail.offset;
    facts.dropped = detail.Dropped();
    facts.dropReason = fmt::DropReasonName(detail.dropReason);
    facts.timeBase = TimeBaseOf(streamType);
    lastPartialSecond_.reset();
    // A damaged head sets none of its record's fields.
    if (detail.dropReason == DropReason::kChecksum) return facts;

    facts.described = true;
    facts.referenceMissing = detail.referenceMissing;
    facts.kind = KindOfRecord(record);
    facts.frameLen = record.nFrameLen;
    facts.dataLen = record.nDataLen;
    if (!facts.dropped) facts.payload = record.pData;
    ShowNamedFields(record, detail.fields, facts);
    switch (streamType) {
        case STREAM_TYPE_DHAV:
        case STREAM_TYPE_JFAV: DescribeAvFrame(record, detail, facts); break;
        case STREAM_TYPE_STARTCODE:
        case STREAM_TYPE_STARTCODE_TENTATIVE: DescribeStartCode(record, detail, facts); break;
        case STREAM_TYPE_AVI: DescribeAvi(record, facts); break;
        default: break;
    }
    if (facts.IsVideo()) SettleVideoCodec(facts);
    return facts;
}

// The bytes have the last word: a header may name no codec, or the wrong one
// (a camera that writes its H.264 codec byte over H.265 pictures).
void FrameDescriber::SettleVideoCodec(FrameFacts& f) {
    const int32_t channel = f.channel.value_or(-1);
    VideoCodec stated = f.statedCodec;
    if (stated == VideoCodec::Unknown && f.encodeType) stated = VideoCodecOfNumber(*f.encodeType);
    if (stated != VideoCodec::Unknown)
        statedCodecs_[channel] = stated;
    else if (const auto known = statedCodecs_.find(channel); known != statedCodecs_.end())
        stated = known->second;
    if (f.kind == FrameKind::I && f.payload != nullptr) {
        const VideoCodec shown = VideoCodecOfParameterSets(f.payload, f.dataLen);
        if (shown != VideoCodec::Unknown) heldCodecs_[channel] = shown;
    }
    const auto held = heldCodecs_.find(channel);
    f.statedCodec = stated;
    f.heldCodec = held != heldCodecs_.end() ? held->second : stated;
    if (const char* name = VideoCodecName(f.heldCodec)) f.codecName = name;
}

CivilMillis FrameDescriber::SecondOf(const H264_FRAME_INFO& r) {
    const std::array<int32_t, 6> date{r.nYear, r.nMonth, r.nDay, r.nHour, r.nMinute, r.nSecond};
    if (!lastDate_ || lastDate_->first != date) lastDate_ = {date, DateTime(r)};
    return lastDate_->second;
}

void FrameDescriber::DescribeAvFrame(const H264_FRAME_INFO& r, const FrameDetail& d, FrameFacts& f) {
    if (d.hasChannel) f.channel = d.channel;
    if (d.hasSequence) f.sequence = d.sequence;
    if (!(d.fields & fmt::kFieldDate)) return;
    const CivilMillis second = SecondOf(r);
    if (!d.hasChannel || !d.hasCounter) {
        f.time = second;
        return;
    }
    // The rate that a key head sets paces its channel's clock.
    std::optional<int32_t> keyFrameRate;
    if (d.fields & fmt::kFieldFrameRate) keyFrameRate = r.nFrameRate;
    f.time = avClock_.Time(d.channel, second, d.counter, f.IsVideo(), keyFrameRate, f.sequence);
    lastPartialSecond_ = avClock_.PartialSecondOf(d.channel);
}

void FrameDescriber::DescribeStartCode(const H264_FRAME_INFO& r, const FrameDetail& d, FrameFacts& f) const {
    if (!(d.fields & fmt::kFieldDate)) return;
    // Key and type-3 heads carry their own date, to the second; the clock
    // that they start stamps the frames after them with the millisecond
    // within the second in the time stamp.
    if (f.kind == FrameKind::I || f.kind == FrameKind::Type3)
        f.time = DateTime(r);
    else if (d.fields & fmt::kFieldTimeStamp)
        f.time = DateTime(r, r.nTimeStamp);
}

void FrameDescriber::TakeAviHeader(const AviFileFacts& header) {
    const AviStreamFacts* video = AviStream(header, 0, fmt::kAviVideoStreamId);
    const AviStreamFacts* audio = AviStream(header, 1, fmt::kAviAudioStreamId);
    aviClock_ = AviClock(video, audio, header.microsPerFrame);
    // A handler code of four zero bytes names nothing; where the handler
    // names no codec, the picture format's compression code may.
    aviHandler_.reset();
    aviVideoCodec_ = VideoCodec::Unknown;
    if (video != nullptr) {
        if (video->handler != 0) aviHandler_ = video->handler;
        aviVideoCodec_ = VideoCodecOfCode(video->handler);
        if (aviVideoCodec_ == VideoCodec::Unknown) aviVideoCodec_ = VideoCodecOfCode(video->compression);
    }
    aviAudio_.reset();
    aviAudioConfig_.reset();
    if (audio != nullptr) {
        aviAudio_ = *audio;
        aviAudioConfig_ = std::make_shared<const std::vector<uint8_t>>(audio->extra);
    }
}

void FrameDescriber::DescribeAvi(const H264_FRAME_INFO& r, FrameFacts& f) {
    if (r.nMediaType == FRAME_MEDIA_AUDIO) {
        DescribeAviAudio(r, f);
        return;
    }
    if (r.nMediaType != FRAME_MEDIA_VIDEO) return;
    f.statedCodec = aviVideoCodec_;
    // The chunk names no kind: the picture's own header tells B from P, and
    // the key pictures of codecs without parameter sets. An H.264 or H.265
    // key frame stays the one whose parameter sets open it.
    if (const auto coding = pictureCodings_.Of(aviVideoCodec_, f.payload, f.dataLen)) {
        const bool parameterSetCodec = aviVideoCodec_ == VideoCodec::H264 || aviVideoCodec_ == VideoCodec::H265;
        if (!parameterSetCodec)
            f.kind = *coding == PictureCoding::Intra         ? FrameKind::I
                     : *coding == PictureCoding::Bipredicted ? FrameKind::B
                                                             : FrameKind::P;
        else if (f.kind == FrameKind::P && *coding == PictureCoding::Bipredicted)
            f.kind = FrameKind::B;
    }
    if (const auto rate = aviClock_.VideoRate()) f.frameRate = rate;
    // A dropped chunk keeps its place in the frame count, so that the
    // frames after it keep their times and the loss stays a gap.
    const int64_t at = aviClock_.NextVideo(r.nFrameRate);
    if (!f.dropped) f.time = at;
}

// The audio as the stream's format states it: its tag, channels, stored
// bits and sample rate, which the record gives only in part.
void FrameDescriber::DescribeAviAudio(const H264_FRAME_INFO& r, FrameFacts& f) {
    if (aviAudio_) {
        const AviStreamFacts& a = *aviAudio_;
        f.formatTag = FormatTagOf(a);
        if (const char* name = FormatTagName(*f.formatTag)) f.codecName = name;
        if (a.channels >= 1 && a.channels <= kMostAudioChannels) f.channels = int32_t(a.channels);
        f.bitsPerSample = int32_t(a.bitsPerSample);
        if (a.sampleRate > 0 && a.sampleRate <= kHighestSampleRate) f.sampleRate = int32_t(a.sampleRate);
        f.codecConfig = aviAudioConfig_;
    }
    const int32_t bits = f.bitsPerSample.value_or(StoredBitsPerSample(r.nEncodeType, r.nBitsPerSample));
    const AviClock::AudioChunk chunk = aviClock_.NextAudio(r.nDataLen, f.dropped, r.nSampleRate, bits);
    if (f.dropped) return;
    f.time = chunk.millis;
    f.samples = chunk.samples;
}

std::optional<uint32_t> FrameDescriber::AviHandler() const { return aviHandler_; }

}  // namespace kelvara_tool
