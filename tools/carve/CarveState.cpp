#include "CarveState.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "FindingsCodec.h"
#include "Platform.h"

namespace kelvara_carve {

namespace {

// A state of the layout before ranges were recorded in parts begins with the
// same seven letters and "1".
constexpr char kMagic[8] = {'K', 'V', 'C', 'A', 'R', 'V', 'E', '2'};
constexpr size_t kHeaderLength = sizeof kMagic + 8 + 8;
// A record: its range, its part (the high bit set on a range's last), its
// payload's length, the digest of the counts and the payload, the frames and
// the pieces found, then the payload.
constexpr size_t kRecordHeadLength = 4 + 4 + 8 + 8 + 8 + 8;
constexpr uint32_t kLastPart = 0x80000000u;
// The range number of a record of the image's digest part way.
constexpr uint32_t kDigestRecord = UINT32_MAX;

void PutLe(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(char(uint8_t(value >> (8 * i))));
}

uint64_t GetLe(const uint8_t* p, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= uint64_t(p[i]) << (8 * i);
    return value;
}

// FNV-1a: enough to tell a record that a stop cut short or left half written.
uint64_t Digest(uint64_t frames, uint64_t pieces, const std::string& bytes) {
    uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash](uint8_t byte) { hash = (hash ^ byte) * 1099511628211ull; };
    for (int i = 0; i < 8; ++i) mix(uint8_t(frames >> (8 * i)));
    for (int i = 0; i < 8; ++i) mix(uint8_t(pieces >> (8 * i)));
    for (char c : bytes) mix(uint8_t(c));
    return hash;
}

bool ReadExactly(std::FILE* file, void* into, size_t length) { return std::fread(into, 1, length, file) == length; }

// Two carves into one folder at once would write over each other's state:
// the state is held by one carve at a time, until it closes it.
bool HoldAlone(std::FILE* file, const std::string& path, std::string& error) {
    if (kelvara_tool::HoldFileAlone(file)) return true;
    error = "another carve is writing into the folder (" + path + " is held)";
    return false;
}

}  // namespace

CarveState::~CarveState() {
    if (file_ != nullptr) std::fclose(file_);
}

bool CarveState::Create(const std::string& path, uint64_t imageSize, uint64_t rangeLength, std::string& error) {
    path_ = path;
    // Opened without emptying it, so that a state another carve holds is
    // left alone.
    file_ = std::fopen(path.c_str(), "ab");
    if (file_ != nullptr) std::fclose(file_);
    file_ = std::fopen(path.c_str(), "r+b");
    if (file_ == nullptr) {
        error = "cannot write the carve's state " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!HoldAlone(file_, path, error)) {
        heldByAnother_ = true;
        return false;
    }
    std::error_code failure;
    std::filesystem::resize_file(path, 0, failure);
    if (failure) {
        error = "cannot write the carve's state " + path + ": " + failure.message();
        return false;
    }
    std::string header(kMagic, sizeof kMagic);
    PutLe(header, imageSize, 8);
    PutLe(header, rangeLength, 8);
    if (std::fwrite(header.data(), 1, header.size(), file_) != header.size() || std::fflush(file_) != 0) {
        error = "cannot write the carve's state " + path;
        return false;
    }
    end_ = header.size();
    return true;
}

bool CarveState::Resume(const std::string& path, uint64_t imageSize, uint64_t& rangeLength, std::string& error) {
    path_ = path;
    file_ = std::fopen(path.c_str(), "r+b");
    if (file_ == nullptr) {
        error = "no carve to resume in the folder (" + path + ": " + std::strerror(errno) + ")";
        return false;
    }
    if (!HoldAlone(file_, path, error)) {
        heldByAnother_ = true;
        return false;
    }
    uint8_t header[kHeaderLength];
    if (!ReadExactly(file_, header, sizeof header) || std::memcmp(header, kMagic, sizeof kMagic - 1) != 0) {
        error = path + " is not a carve's state";
        return false;
    }
    if (header[sizeof kMagic - 1] != uint8_t(kMagic[sizeof kMagic - 1])) {
        error = path + " is the state of a carve by another version of kelvara: carve again without --resume";
        return false;
    }
    if (GetLe(header + sizeof kMagic, 8) != imageSize) {
        error = "the carve in the folder was begun on an image of another size";
        return false;
    }
    rangeLength = GetLe(header + sizeof kMagic + 8, 8);
    if (rangeLength == 0) {
        error = path + " is not a carve's state";
        return false;
    }
    // The records that are whole; the first one that is not, and all behind
    // it, are dropped and their ranges scanned again.
    uint64_t at = kHeaderLength;
    std::error_code unsized;
    const uint64_t stateSize = std::filesystem::file_size(path, unsized);
    if (unsized) {
        error = "cannot read the carve's state " + path + ": " + unsized.message();
        return false;
    }
    std::string payload;
    for (;;) {
        uint8_t head[kRecordHeadLength];
        if (!ReadExactly(file_, head, sizeof head)) break;
        const uint32_t range = uint32_t(GetLe(head, 4)), partWord = uint32_t(GetLe(head + 4, 4));
        const uint64_t length = GetLe(head + 8, 8), digest = GetLe(head + 16, 8);
        const uint64_t frames = GetLe(head + 24, 8), pieces = GetLe(head + 32, 8);
        // A length that a damaged head gives may run past the state's end:
        // such a record is not whole, and nothing is taken for it.
        if (length > stateSize - std::min(stateSize, at + kRecordHeadLength)) break;
        payload.resize(size_t(length));
        if (!ReadExactly(file_, payload.data(), payload.size()) || Digest(frames, pieces, payload) != digest) break;
        const Record record{at + kRecordHeadLength, length, frames, pieces};
        if (range == kDigestRecord) {
            digest_ = record;
            hasDigest_ = true;
        } else {
            Note({range, partWord & ~kLastPart, (partWord & kLastPart) != 0}, record);
        }
        at += kRecordHeadLength + length;
    }
    // Cut to the records that are whole, on the handle that holds the state.
    std::error_code failure;
    std::fflush(file_);
    std::filesystem::resize_file(path, at, failure);
    if (failure || std::fseek(file_, 0, SEEK_END) != 0) {
        error = "cannot write the carve's state " + path;
        return false;
    }
    end_ = at;
    return true;
}

void CarveState::Note(const RangePart& part, const Record& record) {
    if (part.part == 0) {
        records_.erase(records_.lower_bound({part.range, 0}), records_.upper_bound({part.range, UINT32_MAX}));
        scanned_.erase(part.range);
    }
    records_[{part.range, part.part}] = record;
    if (part.last) scanned_[part.range] = part.part + 1;
}

bool CarveState::Scanned(uint32_t range) const {
    std::lock_guard<std::mutex> hold(lock_);
    return scanned_.count(range) != 0;
}

uint32_t CarveState::Parts(uint32_t range) const {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = scanned_.find(range);
    return found == scanned_.end() ? 0 : found->second;
}

size_t CarveState::ScannedCount() const {
    std::lock_guard<std::mutex> hold(lock_);
    return scanned_.size();
}

uint64_t CarveState::ScannedFrames() const {
    std::lock_guard<std::mutex> hold(lock_);
    uint64_t frames = 0;
    for (const auto& entry : records_)
        if (scanned_.count(entry.first.first) != 0) frames += entry.second.frames;
    return frames;
}

uint64_t CarveState::ScannedPieces() const {
    std::lock_guard<std::mutex> hold(lock_);
    uint64_t pieces = 0;
    for (const auto& entry : records_)
        if (scanned_.count(entry.first.first) != 0) pieces += entry.second.pieces;
    return pieces;
}

bool CarveState::Append(uint32_t range, uint32_t partWord, const std::string& payload, uint64_t frames, uint64_t pieces,
                        Record& written, std::string& error) {
    std::string head;
    PutLe(head, range, 4);
    PutLe(head, partWord, 4);
    PutLe(head, payload.size(), 8);
    PutLe(head, Digest(frames, pieces, payload), 8);
    PutLe(head, frames, 8);
    PutLe(head, pieces, 8);
    // Written behind each other and flushed: a stop leaves at most the last
    // record cut short, which its length and digest tell. The payload is
    // not copied behind the head (a range's findings are megabytes).
    if (std::fseek(file_, 0, SEEK_END) != 0 || std::fwrite(head.data(), 1, head.size(), file_) != head.size() ||
        std::fwrite(payload.data(), 1, payload.size(), file_) != payload.size() || std::fflush(file_) != 0) {
        error = "cannot write the carve's state " + path_;
        return false;
    }
    written = {end_ + kRecordHeadLength, payload.size(), frames, pieces};
    end_ += head.size() + payload.size();
    return true;
}

bool CarveState::ReadPayload(const Record& record, std::string& payload) const {
    payload.resize(size_t(record.length));
    return kelvara_tool::SeekFile(file_, record.at) && ReadExactly(file_, payload.data(), payload.size());
}

bool CarveState::Save(const RangePart& part, const RangeFindings& found, uint64_t frames, uint64_t pieces,
                      std::string& error) {
    const std::string payload = EncodeFindings(found);
    std::lock_guard<std::mutex> hold(lock_);
    Record written;
    if (!Append(part.range, part.part | (part.last ? kLastPart : 0), payload, frames, pieces, written, error))
        return false;
    Note(part, written);
    return true;
}

bool CarveState::SaveDigest(uint64_t read, const std::string& digestState, std::string& error) {
    std::string payload;
    PutLe(payload, read, 8);
    payload += digestState;
    std::lock_guard<std::mutex> hold(lock_);
    if (!Append(kDigestRecord, 0, payload, 0, 0, digest_, error)) return false;
    hasDigest_ = true;
    return true;
}

bool CarveState::SavedDigest(uint64_t& read, std::string& digestState) const {
    std::lock_guard<std::mutex> hold(lock_);
    std::string payload;
    if (!hasDigest_ || !ReadPayload(digest_, payload) || payload.size() < 8) return false;
    read = GetLe(reinterpret_cast<const uint8_t*>(payload.data()), 8);
    digestState = payload.substr(8);
    return true;
}

bool CarveState::Load(uint32_t range, uint32_t part, RangeFindings& found, std::string& error) {
    std::lock_guard<std::mutex> hold(lock_);
    std::string payload;
    auto record = records_.find({range, part});
    if (record == records_.end() || !ReadPayload(record->second, payload) || !DecodeFindings(payload, found)) {
        error = "cannot read the carve's state " + path_;
        return false;
    }
    return true;
}

void CarveState::Remove() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

}  // namespace kelvara_carve
