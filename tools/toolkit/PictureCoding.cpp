#include "PictureCoding.h"

#include "ParameterSets.h"

namespace kelvara_tool {

namespace {

// The bits of a unit's payload, the emulation prevention bytes (the 03 behind
// two zero bytes) left out. Every read fails once the bytes are spent.
class UnitBits {
public:
    UnitBits(const uint8_t* bytes, size_t length) : bytes_(bytes), length_(length) {}

    bool Bits(int count, uint32_t& value) {
        value = 0;
        for (int i = 0; i < count; ++i) {
            if (left_ == 0 && !NextByte()) return false;
            --left_;
            value = value << 1 | ((byte_ >> left_) & 1u);
        }
        return true;
    }

    bool Skip(int count) {
        uint32_t ignored;
        for (; count > 0; count -= 16)
            if (!Bits(count < 16 ? count : 16, ignored)) return false;
        return true;
    }

    // An unsigned exp-Golomb number of at most 31 leading zeros.
    bool Ue(uint32_t& value) {
        int zeros = 0;
        uint32_t bit = 0;
        for (;;) {
            if (!Bits(1, bit)) return false;
            if (bit == 1) break;
            if (++zeros > 31) return false;
        }
        uint32_t rest = 0;
        if (!Bits(zeros, rest)) return false;
        value = uint32_t((uint64_t(1) << zeros) - 1 + rest);
        return true;
    }

private:
    bool NextByte() {
        if (at_ < length_ && zeros_ >= 2 && bytes_[at_] == 3) {
            ++at_;
            zeros_ = 0;
        }
        if (at_ >= length_) return false;
        byte_ = bytes_[at_++];
        zeros_ = byte_ == 0 ? zeros_ + 1 : 0;
        left_ = 8;
        return true;
    }

    const uint8_t* bytes_;
    size_t length_;
    size_t at_ = 0;
    int zeros_ = 0;
    uint8_t byte_ = 0;
    int left_ = 0;
};

// Calls `visit(begin)` with the offset of each unit behind a start code,
// until it returns true.
template <typename Visit>
void ForEachUnitStart(const uint8_t* payload, size_t length, Visit visit) {
    for (size_t begin = NextUnit(payload, length, 0); begin < length; begin = NextUnit(payload, length, begin))
        if (visit(begin)) return;
}

// MPEG-4 Part 2: a video object plane opens with 00 00 01 B6, its coding
// type in the two bits behind (I, P, B, or S, a sprite predicted like P).
std::optional<PictureCoding> OfMpeg4Part2(const uint8_t* payload, size_t length) {
    std::optional<PictureCoding> coding;
    ForEachUnitStart(payload, length, [&](size_t begin) {
        if (payload[begin] != 0xB6 || begin + 1 >= length) return false;
        const unsigned type = payload[begin + 1] >> 6;
        coding = type == 0 ? PictureCoding::Intra : type == 2 ? PictureCoding::Bipredicted : PictureCoding::Predicted;
        return true;
    });
    return coding;
}

}  // namespace

std::optional<PictureCoding> PictureCodingReader::Of(VideoCodec codec, const uint8_t* payload, size_t length) {
    if (payload == nullptr) return std::nullopt;
    switch (codec) {
        case VideoCodec::H264: return OfH264(payload, length);
        case VideoCodec::H265: return OfH265(payload, length);
        case VideoCodec::Mpeg4Part2: return OfMpeg4Part2(payload, length);
        // Every JPEG image stands alone.
        case VideoCodec::Mjpeg:
            if (length >= 2 && payload[0] == 0xFF && payload[1] == 0xD8) return PictureCoding::Intra;
            return std::nullopt;
        case VideoCodec::Unknown: break;
    }
    return std::nullopt;
}

// The first slice's header: an IDR slice is intra; otherwise its slice type
// (P, B, I, SP, SI) behind the number of its first macroblock.
std::optional<PictureCoding> PictureCodingReader::OfH264(const uint8_t* payload, size_t length) const {
    std::optional<PictureCoding> coding;
    ForEachUnitStart(payload, length, [&](size_t begin) {
        const uint8_t header = payload[begin];
        const int type = header & 0x1F;
        if ((header & 0x80) != 0 || type < 1 || type > 5) return false;
        if (type == 5) {
            coding = PictureCoding::Intra;
            return true;
        }
        UnitBits bits(payload + begin + 1, length - begin - 1);
        uint32_t firstMacroblock = 0, sliceType = 0;
        if (bits.Ue(firstMacroblock) && bits.Ue(sliceType) && sliceType <= 9) {
            const uint32_t kind = sliceType % 5;
            coding = kind == 1                ? PictureCoding::Bipredicted
                     : kind == 2 || kind == 4 ? PictureCoding::Intra
                                              : PictureCoding::Predicted;
        }
        return true;
    });
    return coding;
}

// The first slice segment's header, whose slice type (B, P, I) stands behind
// the picture parameter set's number and as many extra bits as that set
// names; picture parameter sets met on the way are remembered.
std::optional<PictureCoding> PictureCodingReader::OfH265(const uint8_t* payload, size_t length) {
    std::optional<PictureCoding> coding;
    ForEachUnitStart(payload, length, [&](size_t begin) {
        if (begin + 2 > length || (payload[begin] & 0x80) != 0) return false;
        const int type = (payload[begin] >> 1) & 0x3F;
        UnitBits bits(payload + begin + 2, length - begin - 2);
        if (type == 34) {
            uint32_t set = 0, sequenceSet = 0, extra = 0;
            if (bits.Ue(set) && set < 64 && bits.Ue(sequenceSet) && bits.Skip(2) && bits.Bits(3, extra))
                extraSliceHeaderBits_[set] = uint8_t(extra);
            return false;
        }
        if (type >= 32) return false;
        uint32_t firstInPicture = 0, set = 0, sliceType = 0;
        if (!bits.Bits(1, firstInPicture) || firstInPicture == 0) return true;
        const bool randomAccess = type >= 16 && type <= 23;
        if ((randomAccess && !bits.Skip(1)) || !bits.Ue(set) || set >= 64) return true;
        if (bits.Skip(extraSliceHeaderBits_[set]) && bits.Ue(sliceType) && sliceType <= 2)
            coding = sliceType == 0   ? PictureCoding::Bipredicted
                     : sliceType == 1 ? PictureCoding::Predicted
                                      : PictureCoding::Intra;
        return true;
    });
    return coding;
}

}  // namespace kelvara_tool
