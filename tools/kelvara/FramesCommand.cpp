// `kelvara frames`: one row per record, in text, CSV or JSON Lines.
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "Commands.h"
#include "FrameFacts.h"

namespace kelvara_tool {

namespace {

using Json = nlohmann::ordered_json;

// The columns of every format, in order; a row holds only those the record's
// format sets for its kind of frame.
const char* const kColumns[] = {"index",   "kind",      "dropped",    "codec",    "frame_len",       "data_len",
                                "subtype", "width",     "height",     "frame_rate", "scan_mode",     "video_codec",
                                "channels", "bits_per_sample", "sample_rate", "time", "timestamp", "millis"};

// An unset value adds no key at all rather than a null, so text and JSON rows leave the field out
// and CSV prints an empty cell.
template <typename T>
void Put(Json& row, const char* key, const std::optional<T>& value) {
    if (value) row[key] = *value;
}

// Json keeps the order of insertion, so the assignments below set the field order of text and JSON
// rows, while CSV goes by kColumns. A key missing from kColumns would be absent from CSV without
// any error.
Json RowOf(const FrameFacts& f) {
    Json row;
    row["index"] = f.index;
    row["kind"] = KindName(f.kind);
    row["dropped"] = f.dropped;
    if (!f.described) return row;
    Put(row, "codec", f.encodeType);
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
    if (f.time) row["time"] = FormatCivil(*f.time, f.timeHasMillis);
    Put(row, "timestamp", f.timeStamp);
    Put(row, "millis", f.millis);
    return row;
}

// dump() would put a string in quotes, so strings are taken out as they are.
std::string Plain(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

void PrintText(const Json& row) {
    std::string line;
    char head[64];
    std::snprintf(head, sizeof head, "%6s  %-7s %-7s", row["index"].dump().c_str(),
                  row["kind"].get<std::string>().c_str(), row["dropped"].get<bool>() ? "dropped" : "kept");
    line = head;
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (it.key() == "index" || it.key() == "kind" || it.key() == "dropped") continue;
        line += " " + it.key() + "=" + Plain(it.value());
    }
    std::puts(line.c_str());
}

void PrintCsvHeader() {
    std::string line;
    for (const char* column : kColumns) line += (line.empty() ? "" : ",") + std::string(column);
    std::puts(line.c_str());
}

void PrintCsv(const Json& row) {
    std::string line;
    bool first = true;
    // An absent column still gets its comma, which keeps cells under their headings: a record not
    // described has three filled cells and then fifteen commas. Cells are written unquoted, so a
    // value must hold no comma or quote.
    for (const char* column : kColumns) {
        if (!first) line += ',';
        first = false;
        const auto it = row.find(column);
        if (it != row.end()) line += Plain(*it);
    }
    std::puts(line.c_str());
}

}  // namespace

int RunFrames(const FramesRequest& request) {
    FrameDescriber describer;
    TimeWindow window(request.from, request.to);
    // True from the start for text and JSON. For CSV the header waits for the first admitted row,
    // so a read that fails before one prints nothing.
    bool headerDone = request.format != RowFormat::Csv;
    auto sink = [&](const H264_FRAME_INFO& record, int32_t streamType) {
        // Describe has to see records outside the window too, since it carries positions and
        // clocks from one record to the next.
        const FrameFacts facts = describer.Describe(record, streamType);
        if (!window.Admits(facts.time)) return;
        const Json row = RowOf(facts);
        if (!headerDone) {
            PrintCsvHeader();
            headerDone = true;
        }
        switch (request.format) {
            case RowFormat::Text: PrintText(row); break;
            case RowFormat::Csv: PrintCsv(row); break;
            case RowFormat::Json: std::puts(row.dump().c_str()); break;
        }
    };
    ReadResult result;
    if (!ReadInput(request.input, request.read, sink, result)) return kExitFailure;
    // No row was admitted, yet a successful CSV run still gets its header.
    if (!headerDone) PrintCsvHeader();
    return 0;
}

}  // namespace kelvara_tool
