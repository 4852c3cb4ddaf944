#include "SeekSearch.h"

#include <algorithm>

#include "PushReading.h"

namespace kelvara_gst {

namespace {

// Bytes read at each look while halving: enough to hold a key frame and what
// lies between two of them in ordinary recordings.
constexpr uint64_t kLookLength = 1024 * 1024;
constexpr size_t kPiece = 256 * 1024;

// Gathers the key frames of the camera read, and stops the look once one is
// recorded after the target or, when only the first is wanted, at the first.
class KeyFrames final : public PushReading::Listener {
public:
    KeyFrames(const SeekScope& scope, kelvara_tool::CivilMillis target, bool firstOnly)
        : scope_(scope), target_(target), firstOnly_(firstOnly) {}

    void OnFrame(const FrameFacts& f, int32_t) override {
        if (f.dropped || f.kind != kelvara_tool::FrameKind::I || !f.time || !f.offset) return;
        if (scope_.channel && f.channel && *f.channel != *scope_.channel) return;
        if (Done()) return;
        if (*f.time > target_) passedTarget_ = true;
        found.push_back({*f.offset, *f.time});
    }
    bool Done() const { return passedTarget_ || (firstOnly_ && !found.empty()); }

    std::vector<KeyFrameAt> found;

private:
    const SeekScope& scope_;
    kelvara_tool::CivilMillis target_;
    bool firstOnly_;
    bool passedTarget_ = false;
};

// Keeps the time of the last frame of the camera read, and the frame rate of
// its last key frame.
class LastFrame final : public PushReading::Listener {
public:
    explicit LastFrame(const SeekScope& scope) : scope_(scope) {}
    void OnFrame(const FrameFacts& f, int32_t) override {
        if (f.dropped || !f.time) return;
        if (scope_.channel && f.channel && *f.channel != *scope_.channel) return;
        if (!f.IsVideo() && f.kind != kelvara_tool::FrameKind::Audio) return;
        if (!end) end = RecordingEnd{*f.time, 0};
        end->lastTime = std::max(end->lastTime, *f.time);
        if (f.frameRate && f.frameRate->Known())
            end->frameMillis = int64_t(1000) * f.frameRate->seconds / f.frameRate->frames;
    }
    std::optional<RecordingEnd> end;

private:
    const SeekScope& scope_;
};

int32_t ReadingType(int32_t streamType) {
    // The start-code format is named, so that a look from any offset reads it;
    // the other formats are recognised from their next head.
    return streamType == STREAM_TYPE_STARTCODE || streamType == STREAM_TYPE_STARTCODE_TENTATIVE
               ? STREAM_TYPE_STARTCODE
               : STREAM_TYPE_AUTO;
}

// Reads `length` bytes from `from` on into `reading`, while `more` says so.
void Feed(const ByteSource& source, PushReading& reading, uint64_t from, uint64_t length,
          const std::function<bool()>& more) {
    std::vector<uint8_t> bytes;
    for (uint64_t at = from; at < from + length && more(); at += kPiece) {
        if (!source(at, kPiece, bytes) || bytes.empty()) break;
        if (!reading.Push(bytes.data(), bytes.size())) break;
        if (bytes.size() < kPiece) break;
    }
}

std::vector<KeyFrameAt> Look(const ByteSource& source, const SeekScope& scope, uint64_t from, uint64_t length,
                             kelvara_tool::CivilMillis target, bool firstOnly) {
    KeyFrames keys(scope, target, firstOnly);
    PushReading reading(keys, scope.variant, from, ReadingType(scope.streamType));
    Feed(source, reading, from, length, [&] { return !keys.Done(); });
    if (!keys.Done()) reading.End();
    return keys.found;
}

}  // namespace

std::optional<RecordingEnd> FindRecordingEnd(const ByteSource& source, const SeekScope& scope) {
    LastFrame last(scope);
    const uint64_t from = scope.size > kLookLength ? scope.size - kLookLength : 0;
    PushReading reading(last, scope.variant, from, ReadingType(scope.streamType));
    Feed(source, reading, from, scope.size - from, [] { return true; });
    reading.End();
    return last.end;
}

std::optional<KeyFrameAt> FindKeyFrameBefore(const ByteSource& source, const SeekScope& scope,
                                             kelvara_tool::CivilMillis target) {
    const std::vector<KeyFrameAt> first = Look(source, scope, 0, kLookLength, target, true);
    if (first.empty()) return std::nullopt;
    KeyFrameAt best = first.front();
    if (best.time > target) return best;
    uint64_t low = best.offset, high = scope.size;
    while (high > low && high - low > kLookLength) {
        const uint64_t middle = low + (high - low) / 2;
        const std::vector<KeyFrameAt> keys = Look(source, scope, middle, kLookLength, target, true);
        if (keys.empty() || keys.front().time > target) {
            high = middle;
        } else {
            best = keys.front();
            low = best.offset;
        }
    }
    // What is left is read through: the last key frame not after the target.
    for (const KeyFrameAt& key : Look(source, scope, low, high - low + kLookLength, target, false))
        if (key.time <= target && key.offset >= best.offset) best = key;
    return best;
}

}  // namespace kelvara_gst
