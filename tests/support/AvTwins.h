// Runs the same cases over the DHAV and JFAV parsers: the twin under test,
// its type codes, and a comparison of the fields a record is meant to carry.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "AvFrameBuilder.h"
#include "FrameCollector.h"
#include "core/WorkBuffer.h"
#include "formats/DhStdStream.h"
#include "formats/StdStream.h"

namespace kelvara_test {

struct AvTwin {
    const char* name;
    uint32_t magic;
    bool jfav;
    // The type codes of I, P, B and audio frames (code variant 0).
    uint8_t key, p, b, audio;
};

inline const AvTwin kDhavTwin{"Dhav", kDhavMagic, false, 0xFD, 0xFC, 0xFE, 0xF0};
inline const AvTwin kJfavTwin{"Jfav", kJfavMagic, true, 0xFD, 0xFC, 0xFA, 0xF0};

inline std::string TwinName(const ::testing::TestParamInfo<AvTwin>& info) { return info.param.name; }

class AvTwinTest : public ::testing::TestWithParam<AvTwin> {
protected:
    std::vector<uint8_t> work = std::vector<uint8_t>(NAVO_STREAM::kWorkBufferSize);
    std::unique_ptr<NAVO_STREAM::StreamParser> parser;

    void SetUp() override { Renew(); }

    void Renew(int32_t variant = 0) {
        if (GetParam().jfav)
            parser = std::make_unique<NAVO_STREAM::StdStream>(work.data());
        else
            parser = std::make_unique<NAVO_STREAM::DhStdStream>(work.data());
        parser->SetCodeVariant(variant);
    }

    // Feeds the stream to the current parser in the given chunking.
    std::vector<KeptFrame> Feed(const Bytes& stream, const Chunking& sizes = {}) {
        return FeedAndDrainFrom(*parser, stream, sizes);
    }

public:
    // Frames of the twin under test.
    Bytes Frame(AvFrame f) const {
        f.magic = GetParam().magic;
        return AvFrameBytes(f);
    }
    Bytes Key(uint32_t sequence, uint8_t codec = 2, const Bytes& payload = Filler(40, 1)) const {
        AvFrame f;
        f.type = GetParam().key;
        f.sequence = sequence;
        f.extension = PictureBlocks(1, 704, 576, codec, 25);
        f.payload = payload;
        return Frame(f);
    }
    Bytes Inter(uint8_t type, uint32_t sequence, const Bytes& payload = Filler(30, 2)) const {
        AvFrame f;
        f.type = type;
        f.sequence = sequence;
        f.payload = payload;
        return Frame(f);
    }
    Bytes P(uint32_t sequence, const Bytes& payload = Filler(30, 2)) const {
        return Inter(GetParam().p, sequence, payload);
    }
    Bytes Audio(uint8_t channels, uint8_t codec, uint8_t rate, const Bytes& payload = Filler(20, 3)) const {
        AvFrame f;
        f.type = GetParam().audio;
        f.extension = AudioExtension(channels, codec, rate);
        f.payload = payload;
        return Frame(f);
    }
    Bytes Data(uint8_t subtype, const Bytes& payload) const {
        AvFrame f;
        f.type = 0xF1;
        f.subtype = subtype;
        f.payload = payload;
        return Frame(f);
    }
    // The next frame's magic behind the last frame lets its tail check pass;
    // the few bytes behind it are never parsed.
    Bytes Terminated(Bytes stream) const {
        PutBe32(stream, GetParam().magic);
        Append(stream, Filler(8, 77));
        return stream;
    }
};

// The fields a record carries for its kind of frame; the rest keep values of
// the record's earlier use, which differ with the chunking. A dropped record
// is only dropped.
inline H264_FRAME_INFO Described(const KeptFrame& k) {
    H264_FRAME_INFO d;
    std::memset(&d, 0, sizeof d);
    if (k.dropped()) return d;
    const H264_FRAME_INFO& r = k.info;
    d.nFrameLen = r.nFrameLen;
    d.nDataLen = r.nDataLen;
    d.nMediaType = r.nMediaType;
    d.nYear = r.nYear;
    d.nMonth = r.nMonth;
    d.nDay = r.nDay;
    d.nHour = r.nHour;
    d.nMinute = r.nMinute;
    d.nSecond = r.nSecond;
    d.nTimeStamp = r.nTimeStamp;
    d.nReserved = r.nReserved;
    if (r.nMediaType == FRAME_MEDIA_VIDEO) {
        d.nFrameType = r.nFrameType;
        d.nEncodeType = r.nEncodeType;
        if (r.nFrameType == 0) {
            d.nFrameRate = r.nFrameRate;
            d.nWidth = r.nWidth;
            d.nHeight = r.nHeight;
            d.nScanMode = r.nScanMode;
            d.nVideoCodec = r.nVideoCodec;
        }
    } else if (r.nMediaType == FRAME_MEDIA_AUDIO) {
        d.nEncodeType = r.nEncodeType;
        d.nChannels = r.nChannels;
        d.nBitsPerSample = r.nBitsPerSample;
        d.nSampleRate = r.nSampleRate;
    } else if (k.frame.size() > 5 && (k.frame[5] == 5 || k.frame[5] == 6)) {
        d.nFrameType = r.nFrameType;
    }
    return d;
}

inline ::testing::AssertionResult SameDescribedFrames(const std::vector<KeptFrame>& a,
                                                      const std::vector<KeptFrame>& b) {
    if (a.size() != b.size()) return ::testing::AssertionFailure() << a.size() << " frames vs " << b.size();
    for (size_t i = 0; i < a.size(); ++i) {
        const H264_FRAME_INFO da = Described(a[i]), db = Described(b[i]);
        if (std::memcmp(&da, &db, sizeof da) != 0)
            return ::testing::AssertionFailure()
                   << "frame " << i << ": fields differ (lengths " << a[i].info.nFrameLen << "/" << a[i].info.nDataLen
                   << " vs " << b[i].info.nFrameLen << "/" << b[i].info.nDataLen << ")";
        if (a[i].frame != b[i].frame || a[i].payload != b[i].payload)
            return ::testing::AssertionFailure() << "frame " << i << ": bytes differ";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace kelvara_test
