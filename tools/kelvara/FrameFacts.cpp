#include "FrameFacts.h"

namespace kelvara_tool {

namespace {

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

void SetAudio(const H264_FRAME_INFO& r, FrameFacts& f) {
    f.encodeType = r.nEncodeType;
    f.channels = r.nChannels;
    f.bitsPerSample = r.nBitsPerSample;
    f.sampleRate = r.nSampleRate;
}

uint32_t ReadLe32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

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

FrameFacts FrameDescriber::Describe(const H264_FRAME_INFO& record, int32_t streamType) {
    FrameFacts facts;
    facts.index = next_++;
    facts.dropped = record.nDataLen == 0;
    const bool dhavFamily = streamType == STREAM_TYPE_DHAV || streamType == STREAM_TYPE_JFAV;
    if (facts.dropped && dhavFamily) return facts;

    facts.described = true;
    facts.frameLen = record.nFrameLen;
    facts.dataLen = record.nDataLen;
    if (!facts.dropped) facts.payload = record.pData;
    switch (record.nMediaType) {
        case FRAME_MEDIA_VIDEO: facts.kind = VideoKind(record.nFrameType); break;
        case FRAME_MEDIA_AUDIO: facts.kind = FrameKind::Audio; break;
        case FRAME_MEDIA_DATA: facts.kind = FrameKind::Data; break;
        default: facts.kind = FrameKind::Other; break;
    }
    if (dhavFamily)
        DescribeDhavFamily(record, facts);
    else if (streamType == STREAM_TYPE_STARTCODE || streamType == STREAM_TYPE_STARTCODE_TENTATIVE)
        DescribeStartCode(record, facts);
    else if (streamType == STREAM_TYPE_AVI)
        DescribeAvi(record, facts);
    return facts;
}

void FrameDescriber::DescribeDhavFamily(const H264_FRAME_INFO& r, FrameFacts& f) const {
    // Every head carries its date.
    f.time = CivilFromFields(r.nYear, r.nMonth, r.nDay, r.nHour, r.nMinute, r.nSecond);
    f.timeStamp = r.nTimeStamp;
    if (r.nMediaType == FRAME_MEDIA_VIDEO) {
        f.encodeType = r.nEncodeType;
        if (f.kind == FrameKind::I) SetPicture(r, f);
        // Bytes 8-11 of the header number the video frames.
        if (!f.dropped && r.nFrameLen >= 24) f.sequence = ReadLe32(r.pFrame + 8);
    } else if (r.nMediaType == FRAME_MEDIA_AUDIO) {
        SetAudio(r, f);
    } else if (r.nFrameType == 5 || r.nFrameType == 6) {
        // Only the text block (5) and subtype 5 (6) set the frame type of a
        // data frame; any other value is left from an earlier frame.
        f.subtype = r.nFrameType;
    }
}

void FrameDescriber::DescribeStartCode(const H264_FRAME_INFO& r, FrameFacts& f) {
    if (r.nMediaType == FRAME_MEDIA_VIDEO) {
        f.encodeType = r.nEncodeType;
        if (f.kind == FrameKind::I || f.kind == FrameKind::Type3) {
            // Key and type-3 heads carry the full picture header and the date.
            SetPicture(r, f);
            f.scanMode = r.nScanMode;
            f.videoCodec = r.nVideoCodec;
            f.time = CivilFromFields(r.nYear, r.nMonth, r.nDay, r.nHour, r.nMinute, r.nSecond);
            f.timeStamp = r.nTimeStamp;
            if (f.kind == FrameKind::I) keySeen_ = true;
        } else if (keySeen_) {
            // P frames take picture and time from the clock that key heads set.
            SetPicture(r, f);
            f.time = CivilFromFields(r.nYear, r.nMonth, r.nDay, r.nHour, r.nMinute, r.nSecond, r.nTimeStamp);
            f.timeHasMillis = true;
            f.millis = r.nTimeStamp;
        }
    } else if (r.nMediaType == FRAME_MEDIA_AUDIO) {
        SetAudio(r, f);
        // The plain audio head (not the 0xA0 one) is stamped by the clock too.
        const bool plainAudioHead = !f.dropped && r.nFrameLen >= 4 && r.pFrame[3] != 0xA0;
        if (keySeen_ && plainAudioHead) {
            f.time = CivilFromFields(r.nYear, r.nMonth, r.nDay, r.nHour, r.nMinute, r.nSecond, r.nTimeStamp);
            f.timeHasMillis = true;
            f.millis = r.nTimeStamp;
        }
    } else if (r.nMediaType == FRAME_MEDIA_DATA) {
        f.subtype = r.nFrameType;
    }
}

void FrameDescriber::DescribeAvi(const H264_FRAME_INFO& r, FrameFacts& f) const {
    if (r.nMediaType == FRAME_MEDIA_VIDEO) {
        f.encodeType = r.nEncodeType;
        SetPicture(r, f);
        f.videoCodec = r.nVideoCodec;
    } else if (r.nMediaType == FRAME_MEDIA_AUDIO) {
        SetAudio(r, f);
    }
}

}  // namespace kelvara_tool
