#include "FrameHeads.h"

#include <cstring>

#include "ByteOrder.h"

#include "KelvaraModule.h"

namespace kelvara_tool {

namespace {

const uint8_t kDhav[4] = {'D', 'H', 'A', 'V'};
const uint8_t kJfav[4] = {'J', 'F', 'A', 'V'};
const char* const kAviIds[] = {"00dc", "00db", "01wb"};

bool IsAvMagic(const uint8_t* p) { return std::memcmp(p, kDhav, 4) == 0 || std::memcmp(p, kJfav, 4) == 0; }

// The start-code heads that the library takes, by their code byte in the
// given variant of the codes.
enum class StartCodeHead { None, Key, Predicted, TypeThree, Audio, Data, WideKey, WidePredicted, WideAudio };

StartCodeHead StartCodeHeadOf(uint8_t code, int32_t variant) {
    const bool first = variant != 1;
    if (code == (first ? 0xFD : 0xFC)) return StartCodeHead::Key;
    if (code == (first ? 0xFC : 0xFD)) return StartCodeHead::Predicted;
    if (code == (first ? 0xFA : 0xFE)) return StartCodeHead::TypeThree;
    if (code == (first ? 0xF0 : 0xFA)) return StartCodeHead::Audio;
    switch (code) {
        case 0xF9: return StartCodeHead::Data;
        case 0xAD: return StartCodeHead::WideKey;
        case 0xAC: return StartCodeHead::WidePredicted;
        case 0xA0: return StartCodeHead::WideAudio;
        default: return StartCodeHead::None;
    }
}

// Header bytes behind the four code bytes.
size_t StartCodeHeaderLength(StartCodeHead head) {
    switch (head) {
        case StartCodeHead::None: return 0;
        case StartCodeHead::Key:
        case StartCodeHead::TypeThree: return 12;
        case StartCodeHead::WideKey: return 16;
        default: return 4;
    }
}

uint64_t StartCodePayload(StartCodeHead head, const uint8_t* h) {
    switch (head) {
        case StartCodeHead::Key:
        case StartCodeHead::TypeThree: return ReadLe24(h + 8);
        case StartCodeHead::WideKey: return ReadLe24(h + 12);
        case StartCodeHead::Predicted: return ReadLe24(h);
        case StartCodeHead::WidePredicted: return ReadLe32(h);
        default: return ReadLe16(h + 2);
    }
}

// Codes that may follow a start-code frame.
bool IsStartCodeTail(uint8_t code) {
    switch (code) {
        case 0xFD:
        case 0xFB:
        case 0xFC:
        case 0xFA:
        case 0xF1:
        case 0xF0:
        case 0xFE:
        case 0xF9:
        case 0xAD:
        case 0xAC:
        case 0xA0: return true;
        default: return false;
    }
}

bool IsStartCode(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 1; }

bool IsAviId(const uint8_t* p) {
    for (const char* id : kAviIds)
        if (std::memcmp(p, id, 4) == 0) return true;
    return false;
}

// True when the `count` bytes at `p` are a leading part of one of `candidates`.
bool BeginsOneOf(const uint8_t* p, size_t count, const uint8_t* const* candidates, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (std::memcmp(p, candidates[i], count) == 0) return true;
    return false;
}

}  // namespace

Format FormatOf(int32_t streamType) {
    switch (streamType) {
        case STREAM_TYPE_DHAV:
        case STREAM_TYPE_JFAV: return Format::DhavFamily;
        case STREAM_TYPE_STARTCODE:
        case STREAM_TYPE_STARTCODE_TENTATIVE: return Format::StartCode;
        case STREAM_TYPE_AVI: return Format::Avi;
        default: return Format::Unknown;
    }
}

std::optional<AvHead> ReadAvHead(const StreamBytes& bytes, uint64_t offset) {
    if (!bytes.Holds(offset, kAvHeadSize)) return std::nullopt;
    const uint8_t* p = bytes.At(offset);
    uint8_t sum = 0;
    for (size_t i = 0; i < 23; ++i) sum = uint8_t(sum + p[i]);
    return AvHead{p[4],        p[6], ReadLe32(p + 8), ReadLe32(p + 12), ReadLe32(p + 16), uint16_t(ReadLe16(p + 20)),
                  sum == p[23]};
}

PackedDate UnpackDate(uint32_t w) {
    return {int64_t(w >> 26) + 2000, (w >> 22) & 0xF, (w >> 17) & 0x1F, (w >> 12) & 0x1F, (w >> 6) & 0x3F, w & 0x3F};
}

bool HeadFinder::BeginsHead(const StreamBytes& bytes, uint64_t offset) const {
    if (!bytes.Holds(offset, 4)) return false;
    const uint8_t* p = bytes.At(offset);
    switch (format_) {
        case Format::DhavFamily: return IsAvMagic(p);
        case Format::StartCode: return IsStartCode(p) && StartCodeHeadOf(p[3], variant_) != StartCodeHead::None;
        case Format::Avi: return IsAviId(p);
        case Format::Unknown: break;
    }
    return false;
}

bool HeadFinder::IsHeadAt(const StreamBytes& bytes, uint64_t offset) const {
    if (!BeginsHead(bytes, offset)) return false;
    const uint8_t* p = bytes.At(offset);
    switch (format_) {
        case Format::DhavFamily:
            // A JFAV head whose byte 7 is not 0 is refused by the library.
            return bytes.Holds(offset, kAvHeadSize) && (p[0] == 'D' || p[7] == 0);
        default: return true;
    }
}

std::optional<uint64_t> HeadFinder::FindHead(const StreamBytes& bytes, uint64_t from) const {
    for (uint64_t at = std::max(from, bytes.begin); at + 4 <= bytes.end; ++at)
        if (IsHeadAt(bytes, at)) return at;
    return std::nullopt;
}

std::optional<uint64_t> HeadFinder::FindBytes(const StreamBytes& bytes, uint64_t from, const uint8_t* pattern,
                                              size_t count) {
    if (count == 0) return std::nullopt;
    uint64_t at = std::max(from, bytes.begin);
    while (at + count <= bytes.end) {
        const void* hit = std::memchr(bytes.At(at), pattern[0], size_t(bytes.end - count + 1 - at));
        if (hit == nullptr) return std::nullopt;
        at = bytes.begin + uint64_t(static_cast<const uint8_t*>(hit) - bytes.data);
        if (std::memcmp(bytes.At(at), pattern, count) == 0) return at;
        ++at;
    }
    return std::nullopt;
}

bool HeadFinder::HeadMayFollowAt(const StreamBytes& bytes, uint64_t offset) const {
    if (offset < bytes.begin || offset > bytes.end) return true;
    if (format_ == Format::Avi) {
        // Up to ten zero bytes pad a chunk of odd size.
        for (int pad = 0; pad < 10 && offset < bytes.end && *bytes.At(offset) == 0; ++pad) ++offset;
    }
    const size_t count = size_t(std::min<uint64_t>(4, bytes.end - offset));
    if (count == 0) return true;
    const uint8_t* p = bytes.At(offset);
    switch (format_) {
        case Format::DhavFamily: {
            const uint8_t* magics[] = {kDhav, kJfav};
            return BeginsOneOf(p, count, magics, 2);
        }
        case Format::StartCode: {
            const uint8_t prefix[3] = {0, 0, 1};
            if (std::memcmp(p, prefix, std::min<size_t>(count, 3)) != 0) return false;
            return count < 4 || IsStartCodeTail(p[3]);
        }
        case Format::Avi: {
            const uint8_t* ids[] = {reinterpret_cast<const uint8_t*>(kAviIds[0]),
                                    reinterpret_cast<const uint8_t*>(kAviIds[1]),
                                    reinterpret_cast<const uint8_t*>(kAviIds[2])};
            return BeginsOneOf(p, count, ids, 3);
        }
        case Format::Unknown: break;
    }
    return true;
}

std::optional<uint64_t> HeadFinder::FrameEnd(const StreamBytes& bytes, uint64_t offset) const {
    switch (format_) {
        case Format::DhavFamily: {
            const auto head = ReadAvHead(bytes, offset);
            if (!head) return std::nullopt;
            return offset + head->length;
        }
        case Format::StartCode: {
            if (!bytes.Holds(offset, 4)) return std::nullopt;
            const StartCodeHead head = StartCodeHeadOf(bytes.At(offset)[3], variant_);
            const size_t header = StartCodeHeaderLength(head);
            if (head == StartCodeHead::None || !bytes.Holds(offset, 4 + header)) return std::nullopt;
            return offset + 4 + header + StartCodePayload(head, bytes.At(offset) + 4);
        }
        case Format::Avi: {
            if (!bytes.Holds(offset, 8)) return std::nullopt;
            return offset + 8 + ReadLe32(bytes.At(offset) + 4);
        }
        case Format::Unknown: break;
    }
    return std::nullopt;
}

}  // namespace kelvara_tool
