/*
 * Renders finished JSON documents to standard output and computes no findings of its own. A row is
 * printed as soon as it is written, and its CSV cells follow the same two column lists as the
 * header. A text summary is also printed at once, but JSON summaries are collected until Finish,
 * because the number of inputs decides between a bare object and an array. Extra columns have to
 * be added before the first row, and Finish has to follow the last document in both writers.
 */
#include "Writer.h"

#include <cmath>
#include <cstdio>

#include "CivilTime.h"
#include "FrameRow.h"

namespace kelvara_tool {

namespace {

using Json = nlohmann::ordered_json;

// A document in the JSON form. A file name is given as bytes, which need not
// be UTF-8: such bytes are written as U+FFFD, where JSON could not hold them.
std::string JsonText(const Json& document) {
    // The indent of -1 keeps the document on one line, which the listing of one row per line
    // needs. Without the replace handler, dump would throw on bytes that are not UTF-8.
    return document.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A value as it stands in text and CSV: a string without quotes.
std::string Plain(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

std::string RowText(const Json& row) {
    char head[64];
    std::snprintf(head, sizeof head, "%6s  %-7s %-7s", row["index"].dump().c_str(),
                  row["kind"].get<std::string>().c_str(), row["dropped"].get<bool>() ? "dropped" : "kept");
    std::string line = head;
    for (auto it = row.begin(); it != row.end(); ++it) {
        // These three already stand in the fixed-width head; the remaining keys follow in the
        // order in which the row holds them.
        if (it.key() == "index" || it.key() == "kind" || it.key() == "dropped") continue;
        const std::string value = Plain(it.value());
        line += " " + it.key() + "=" + (value.find(' ') == std::string::npos ? value : "\"" + value + "\"");
    }
    return line;
}

std::string RowCsv(const Json& row, const std::vector<const char*>& extraColumns) {
    std::string line;
    // A flag, not a test for an empty line as in Header: the first cell may itself be empty, and
    // its comma would then be lost.
    bool first = true;
    for (const auto* columns : {&FrameColumns(), &extraColumns})
        for (const char* column : *columns) {
            if (!first) line += ',';
            first = false;
            // A column that the row lacks becomes an empty cell, so later cells stay under their
            // headings: 5, nothing and 8 give "5,,8".
            const auto it = row.find(column);
            if (it != row.end()) line += Plain(*it);
        }
    return line;
}

// "a, b, c" of the texts that `part` makes of the entries of a list.
template <typename Part>
std::string Joined(const Json& list, const char* separator, Part part) {
    std::string text;
    for (const Json& entry : list) text += (text.empty() ? "" : separator) + part(entry);
    return text;
}

// "2 checksum, 1 bad-tail": counts by what they count.
std::string Counts(const Json& counts) {
    std::string text;
    for (const auto& count : counts.items())
        text += (text.empty() ? "" : ", ") + count.value().dump() + " " + count.key();
    return text;
}

// The milliseconds of a number of seconds in the document.
int64_t Millis(const Json& seconds) { return int64_t(std::llround(seconds.get<double>() * 1000.0)); }

// The findings of a summary's list, as its text names them.
std::string UnlistedName(const std::string& list) {
    if (list == "dropped_frames") return "runs of dropped frames";
    if (list == "sequence_breaks") return "sequence breaks";
    if (list == "time_jumps") return "time jumps";
    if (list == "bad_times") return "bad times";
    // A list without a wording of its own is shown by its key.
    return list;
}

std::string TimeOrDash(const Json& time) { return time.is_null() ? "-" : time.get<std::string>(); }

// The leading space is part of the result, so callers can append it directly and a null channel
// leaves no gap.
std::string ChannelText(const Json& channel) { return channel.is_null() ? "" : " channel " + channel.dump(); }

std::string VideoCodecText(const Json& codec) {
    std::string text = codec["codec"].dump();
    if (codec.contains("name")) text += " (" + codec["name"].get<std::string>() + ")";
    if (codec.contains("handler")) text += " handler \"" + codec["handler"].get<std::string>() + "\"";
    return text;
}

std::string AudioText(const Json& audio) {
    const int channels = audio["channels"].get<int>();
    const std::string name = audio.contains("name") ? " (" + audio["name"].get<std::string>() + ")" : "";
    // Compressed audio (MP3, AAC) has no stored sample width.
    const int bits = audio["bits_per_sample"].get<int>();
    // A width of 0 is left out together with its comma.
    const std::string width = bits > 0 ? ", " + std::to_string(bits) + " bits" : "";
    char text[160];
    std::snprintf(text, sizeof text, "codec %d%s, %d channel%s%s, %d Hz", audio["codec"].get<int>(), name.c_str(),
                  channels, channels == 1 ? "" : "s", width.c_str(), audio["sample_rate"].get<int>());
    return text;
}

std::string KeyIntervalText(const Json& interval) {
    if (interval.is_null()) return "-";
    char text[96];
    // The counts are fetched as unsigned long long because %llu requires exactly that type.
    std::snprintf(text, sizeof text, "min %llu, mean %.1f, max %llu frames", interval["min"].get<unsigned long long>(),
                  interval["mean"].get<double>(), interval["max"].get<unsigned long long>());
    return text;
}

std::string DroppedRunText(const Json& run) {
    // A run of one record reads "#5"; a longer one reads "#5 to #8 (4 records)", with the count
    // taken from the document and not from the indexes.
    std::string where = "#" + run["first_index"].dump();
    if (run["last_index"] != run["first_index"])
        where += " to #" + run["last_index"].dump() + " (" + run["count"].dump() + " records)";
    if (!run["offset"].is_null()) where += " at offset " + run["offset"].dump();
    return where + " (" + Counts(run["reasons"]) + ") between " + TimeOrDash(run["time_before"]) + " and " +
           TimeOrDash(run["time_after"]);
}

std::string TimeJumpText(const Json& jump) {
    // The seconds are rounded to whole milliseconds, so 1.25 becomes 1250. Only a forward jump
    // gets a plus sign here; a backward one is left to FormatSeconds.
    const int64_t millis = Millis(jump["seconds"]);
    return "#" + jump["index"].dump() + ChannelText(jump["channel"]) + ": " + jump["from"].get<std::string>() +
           " then " + jump["to"].get<std::string>() + " (" + (millis > 0 ? "+" : "") + FormatSeconds(millis) + " s)";
}

// One file of a joined set: where its records lie in the set and its times.
std::string JoinedFileText(const Json& file) {
    std::string text = file["file"].get<std::string>();
    // Returns before the other keys are read, so an entry with an error needs to hold only its
    // file and the error.
    if (file.contains("error")) return text + ": left out (" + file["error"].get<std::string>() + ")";
    text += ": #" + file["first_index"].dump() + " to #" + file["last_index"].dump() + ", " +
            TimeOrDash(file["first_time"]) + " to " + TimeOrDash(file["last_time"]);
    if (file["duplicates"].get<uint64_t>() > 0) text += ", " + file["duplicates"].dump() + " frames already read";
    if (file.contains("sha256")) text += ", sha256 " + TimeOrDash(file["sha256"]);
    return text;
}

}  // namespace

void RowWriter::Header() {
    std::string line;
    // The const reference is needed for the loop below: both pointers in the braced list must have
    // one type, and &extraColumns_ in this non-const method would point to a non-const vector.
    const std::vector<const char*>& extra = extraColumns_;
    for (const auto* columns : {&FrameColumns(), &extra})
        for (const char* column : *columns) line += (line.empty() ? "" : ",") + std::string(column);
    std::puts(line.c_str());
    headerDone_ = true;
}

void RowWriter::Write(const Json& row) {
    // The constructor marks the header as done for text and JSON, so only CSV gets here with work
    // to do. Waiting for the first row lets AddColumn calls made after construction still reach
    // the header.
    if (!headerDone_) Header();
    switch (form_) {
        case Form::Text: std::puts(RowText(row).c_str()); break;
        case Form::Csv: std::puts(RowCsv(row, extraColumns_).c_str()); break;
        case Form::Json: std::puts(JsonText(row).c_str()); break;
    }
}

void RowWriter::Finish() {
    if (!headerDone_) Header();
}

void SummaryWriter::Write(const Json& summary) {
    // Kept for Finish, since one object or an array can be chosen only there.
    if (form_ == Form::Json)
        documents_.push_back(summary);
    else
        std::fputs(SummaryText(summary).c_str(), stdout);
}

void SummaryWriter::WriteFailure(const std::string& name, const std::string& error) {
    failed_ = true;
    // The library turns a list of pairs that each start with a string into an object, so this
    // appends one object with two keys. It is stored in every form, but Finish prints it only in
    // JSON with several inputs.
    documents_.push_back({{"file", name}, {"error", error}});
}

void SummaryWriter::Finish() {
    if (form_ != Form::Json) return;
    // The number of inputs given to the constructor decides, not the number of documents
    // collected, so several inputs give an array even if just one was written.
    if (inputs_ > 1)
        std::puts(JsonText(documents_).c_str());
    else if (!failed_ && !documents_.empty())
        std::puts(JsonText(documents_[0]).c_str());
}

// The document is const, and reading an absent key with [] is not allowed there. Keys that may be
// absent are therefore tested with contains or read with value, and keys that may be null with
// is_null; every other key read here has to be present.
std::string SummaryText(const Json& s) {
    std::string out = s["file"].get<std::string>() + "\n";
    auto line = [&out](const char* label, const std::string& value) {
        char head[32];
        // Two spaces and a label padded to 20 characters make 22, so the values line up and the
        // head fits its buffer.
        std::snprintf(head, sizeof head, "  %-20s", label);
        out += head + value + "\n";
    };
    // An empty list shows as a dash, so its line is still printed.
    auto listed = [](const std::string& text) { return text.empty() ? "-" : text; };
    line("stream type", s["stream_type_name"].get<std::string>() + " (" + s["stream_type"].dump() + ")");
    line("bytes read", s["bytes_read"].dump());
    if (s.contains("sha256")) line("sha256", s["sha256"].is_null() ? "-" : s["sha256"].get<std::string>());
    if (s.contains("files"))
        for (const Json& file : s["files"]) line("file", JoinedFileText(file));
    const Json& kinds = s["records_by_kind"];
    line("records", s["records"].dump() + (kinds.empty() ? "" : " (" + Counts(kinds) + ")"));
    const Json& reasons = s["dropped_by_reason"];
    line("dropped", s["dropped"].dump() + (reasons.empty() ? "" : " (" + Counts(reasons) + ")"));
    line("video codec", listed(Joined(s["video_codecs"], ", ", VideoCodecText)));
    line("picture size", listed(Joined(s["picture_sizes"], ", ", [](const Json& size) {
             return size["width"].dump() + "x" + size["height"].dump();
         })));
    line("frame rate",
         listed(Joined(s["frame_rates"], ", ", [](const Json& rate) { return rate["frame_rate"].dump(); })));
    line("key-frame interval", KeyIntervalText(s["key_frame_interval"]));
    line("audio", listed(Joined(s["audio"], "; ", AudioText)));
    // Unlike the lists above, the channels line is left out when there are none.
    if (!s["channels"].empty())
        line("channels", Joined(s["channels"], ", ", [](const Json& channel) {
                 return channel["channel"].dump() + " (" + channel["frames"].dump() + " frames)";
             }));
    const char* clock = s["time_base"] == "recording clock" ? "recording time" : "time from start";
    // A null first time also keeps the last time and the span from being read; once the first is
    // set, both have to be set too.
    if (s["first_time"].is_null())
        line(clock, "-");
    else
        line(clock, s["first_time"].get<std::string>() + " to " + s["last_time"].get<std::string>() + " (span " +
                        FormatSeconds(Millis(s["span_seconds"])) + " s)");
    line("duration", s["duration_seconds"].is_null() ? "-" : FormatSeconds(Millis(s["duration_seconds"])) + " s");
    // The value "findings" is not printed itself; the lines that follow name the findings.
    if (s["integrity"] != "findings") line("integrity", s["integrity"].get<std::string>());
    for (const Json& run : s["dropped_frames"]) line("dropped frames", DroppedRunText(run));
    for (const Json& b : s["sequence_breaks"])
        line("sequence break",
             "#" + b["index"].dump() + ChannelText(b["channel"]) + ": " + b["from"].dump() + " then " + b["to"].dump());
    for (const Json& jump : s["time_jumps"]) line("time jump", TimeJumpText(jump));
    if (s.contains("codec_disagreements"))
        for (const Json& d : s["codec_disagreements"])
            line("codec disagrees", "from #" + d["first_index"].dump() + ChannelText(d["channel"]) +
                                        ": the header says " + d["stated"].get<std::string>() + ", the pictures are " +
                                        d["held"].get<std::string>() + " (" + d["count"].dump() + " frames)");
    // A missing key yields an empty array, so the loop does not run. The array is returned by
    // value, and the loop keeps it alive while it runs.
    for (const Json& b : s.value("bad_times", Json::array()))
        line("bad time", "#" + b["index"].dump() + ChannelText(b["channel"]) + ": stated " +
                             b["stated_time"].get<std::string>() + ", timed " + b["time"].get<std::string>() +
                             " from the frames around it");
    // A summary lists the first findings of each kind and counts the rest.
    if (s.contains("unlisted_findings"))
        for (const auto& [list, count] : s["unlisted_findings"].items())
            line("not listed", count.dump() + " more " + UnlistedName(list));
    const Json& tail = s["incomplete_tail"];
    // Null means that no incomplete tail was recorded, and then there is no line for it.
    if (!tail.is_null())
        line("incomplete tail",
             tail["bytes"].dump() + " bytes at offset " + tail["offset"].dump() + ": the input ends inside a frame");
    return out;
}

}  // namespace kelvara_tool
