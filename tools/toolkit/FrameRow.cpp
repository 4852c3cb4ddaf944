/*
 * Builds one frame's facts into an ordered JSON object whose keys appear in the order they are
 * assigned. A fact without a value leaves its key out instead of writing null. The payload digest
 * is a separate step on a finished row, so it lands after the other fields.
 */
#include "FrameRow.h"

namespace kelvara_tool {

namespace {

using Json = nlohmann::ordered_json;

// A frame rate passes through its own to_json, so 25/1 becomes the integer 25 and 30000/1001
// becomes 29.97.
template <typename T>
void Put(Json& row, const char* key, const std::optional<T>& value) {
    if (value) row[key] = *value;
}

// Keeps the result in 0 to b - 1 for negative times too: -1 over 1000 gives 999, where % alone
// gives -1.
int64_t FloorMod(int64_t a, int64_t b) { return ((a % b) + b) % b; }

}  // namespace

const std::vector<const char*>& FrameColumns() {
    // Same order as FrameRow assigns its keys; stated_time and data_hash are not listed here.
    static const std::vector<const char*> columns = {
        "index",       "kind",      "dropped",         "reason",      "offset", "channel",   "sequence",   "codec",
        "codec_name",  "frame_len", "data_len",        "subtype",     "width",  "height",    "frame_rate", "scan_mode",
        "video_codec", "channels",  "bits_per_sample", "sample_rate", "time",   "timestamp", "millis"};
    return columns;
}

Json FrameRow(const FrameFacts& f, const TimeZone& zone) {
    Json row;
    row["index"] = f.index;
    row["kind"] = KindName(f.kind);
    row["dropped"] = f.dropped;
    if (f.dropReason) row["reason"] = f.dropReason;
    // Shown only where true, so that the rows of intact recordings stay as
    // they are; the CSV form has no column for it.
    if (f.referenceMissing) row["reference_missing"] = true;
    Put(row, "offset", f.offset);
    // Past this point the plain counts would show their default 0 as if the head had stated it.
    if (!f.described) return row;
    Put(row, "channel", f.channel);
    Put(row, "sequence", f.sequence);
    Put(row, "codec", f.encodeType);
    if (f.codecName) row["codec_name"] = f.codecName;
    row["frame_len"] = f.frameLen;
    row["data_len"] = f.dataLen;
    Put(row, "subtype", f.subtype);
    Put(row, "width", f.width);
    Put(row, "height", f.height);
    Put(row, "frame_rate", f.frameRate);
    Put(row, "scan_mode", f.scanMode);
    Put(row, "video_codec", f.videoCodec);
    Put(row, "channels", f.channels);
    Put(row, "bits_per_sample", f.bitsPerSample);
    Put(row, "sample_rate", f.sampleRate);
    if (f.time) {
        row["time"] = FormatTime(*f.time, f.timeBase);
        // Shown only on the frames whose head stated another time.
        if (f.badTime) row["stated_time"] = FormatTime(*f.badTime, f.timeBase);
        if (f.timeBase == TimeBase::Calendar) {
            row["timestamp"] = zone.ToEpochSeconds(*f.time);
            row["millis"] = FloorMod(*f.time, 1000);
        }
    }
    return row;
}

const char* const kDataHashColumn = "data_hash";

// Reads dataLen bytes through a borrowed pointer, so call it while the frame's bytes are still in
// place.
void AddDataHash(nlohmann::ordered_json& row, const FrameFacts& facts, DigestKind kind) {
    if (facts.dropped || facts.payload == nullptr) return;
    row[kDataHashColumn] = std::string(DigestName(kind)) + ":" + Digest::Of(kind, facts.payload, facts.dataLen);
}

}  // namespace kelvara_tool
