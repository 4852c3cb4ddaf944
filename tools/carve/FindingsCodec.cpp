/*
 * Writes a range's findings as one string and reads them back. The layout number comes first, then
 * the frames, the AVI files and the unreadable stretches, each list behind its count. Encoding and
 * decoding must go through the fields in the same order with the same widths, since nothing in the
 * bytes names a field. Decoding checks each count against the bytes left before it makes room for
 * the list.
 */
#include "FindingsCodec.h"

namespace kelvara_carve {

namespace {

// Bumped whenever the layout below changes: older bytes are then refused.
constexpr uint32_t kLayout = 1;

class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}
    void Put(uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out_.push_back(char(uint8_t(value >> (8 * i))));
    }

private:
    std::string& out_;
};

class Reader {
public:
    explicit Reader(const std::string& in) : in_(in) {}
    bool Get(uint64_t& value, int bytes) {
        // at_ never passes the input's size, so the subtraction cannot wrap; a refused read leaves
        // value and position unchanged.
        if (in_.size() - at_ < size_t(bytes)) return false;
        value = 0;
        for (int i = 0; i < bytes; ++i) value |= uint64_t(uint8_t(in_[at_ + size_t(i)])) << (8 * i);
        at_ += size_t(bytes);
        return true;
    }
    // A count of records of `each` bytes that the rest of the input can hold.
    bool GetCount(uint64_t& count, size_t each) {
        // Dividing avoids the overflow that count * each could have: with 100 bytes left and 36
        // each, a count of 2 passes and 3 is refused.
        return Get(count, 8) && count <= (in_.size() - at_) / each;
    }
    bool AtEnd() const { return at_ == in_.size(); }

private:
    const std::string& in_;
    size_t at_ = 0;
};

// The widths of one frame in the order they are put, 36 bytes in all; a field added there must be
// added here.
constexpr size_t kFrameBytes = 8 + 4 + 4 + 8 + 4 + 4 + 1 + 1 + 1 + 1;
enum FrameFlags : uint8_t { kHasSequence = 1, kKeyFrame = 2, kCut = 4 };

}  // namespace

std::string EncodeFindings(const RangeFindings& found) {
    std::string out;
    out.reserve(32 + found.frames.size() * kFrameBytes + (found.aviFiles.size() + found.unreadable.size()) * 17);
    Writer w(out);
    w.Put(kLayout, 4);
    w.Put(found.frames.size(), 8);
    for (const CarvedFrame& f : found.frames) {
        w.Put(f.offset, 8);
        w.Put(f.length, 4);
        // Widened with its sign: -1 goes out as four 0xFF bytes and narrows back to -1.
        w.Put(uint32_t(int32_t(f.streamType)), 4);
        w.Put(uint64_t(f.time), 8);
        w.Put(f.sequence, 4);
        w.Put(f.frameRate, 4);
        w.Put(f.channel, 1);
        w.Put(f.variant, 1);
        w.Put(f.mediaType, 1);
        w.Put((f.hasSequence ? kHasSequence : 0) | (f.keyFrame ? kKeyFrame : 0) | (f.cut ? kCut : 0), 1);
    }
    w.Put(found.aviFiles.size(), 8);
    for (const AviFind& a : found.aviFiles) {
        w.Put(a.offset, 8);
        w.Put(a.length, 8);
        w.Put(a.cutByImageEnd ? 1 : 0, 1);
    }
    w.Put(found.unreadable.size(), 8);
    for (const Stretch& s : found.unreadable) {
        w.Put(s.offset, 8);
        w.Put(s.length, 8);
    }
    return out;
}

bool DecodeFindings(const std::string& bytes, RangeFindings& found) {
    found = RangeFindings{};
    Reader r(bytes);
    uint64_t layout = 0, count = 0, v = 0;
    if (!r.Get(layout, 4) || layout != kLayout || !r.GetCount(count, kFrameBytes)) return false;
    found.frames.resize(size_t(count));
    for (CarvedFrame& f : found.frames) {
        // These reads go unchecked because GetCount has found room for every record.
        r.Get(f.offset, 8);
        r.Get(v, 4), f.length = uint32_t(v);
        r.Get(v, 4), f.streamType = int8_t(int32_t(uint32_t(v)));
        r.Get(v, 8), f.time = kelvara_tool::CivilMillis(v);
        r.Get(v, 4), f.sequence = uint32_t(v);
        r.Get(v, 4), f.frameRate = uint8_t(v);
        r.Get(v, 1), f.channel = uint8_t(v);
        r.Get(v, 1), f.variant = uint8_t(v);
        r.Get(v, 1), f.mediaType = uint8_t(v);
        r.Get(v, 1);
        f.hasSequence = (v & kHasSequence) != 0;
        f.keyFrame = (v & kKeyFrame) != 0;
        f.cut = (v & kCut) != 0;
    }
    if (!r.GetCount(count, 17)) return false;
    found.aviFiles.resize(size_t(count));
    for (AviFind& a : found.aviFiles) {
        r.Get(a.offset, 8);
        r.Get(a.length, 8);
        r.Get(v, 1), a.cutByImageEnd = v != 0;
    }
    if (!r.GetCount(count, 16)) return false;
    found.unreadable.resize(size_t(count));
    for (Stretch& s : found.unreadable) {
        r.Get(s.offset, 8);
        r.Get(s.length, 8);
    }
    // Bytes left over refuse the whole input; found may then be filled already, so it counts only
    // on true.
    return r.AtEnd();
}

}  // namespace kelvara_carve
