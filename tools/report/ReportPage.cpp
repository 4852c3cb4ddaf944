/*
 * Builds the whole report as one HTML string from inputs that have already been read. Two sources
 * feed each input's part: the summary JSON gives totals, file lists and digests, while the
 * collector gives the placed findings, parameter changes and timeline buckets. Small helpers
 * return finished fragments, and RenderReportPage joins them in page order: head with policy and
 * style, optional channel timelines, overview table, one section per input, and last the script.
 * Inputs are numbered from 1 by their place in the list, failed ones included, and that number
 * ties the overview links, section ids and bucket data together.
 */
#include "ReportPage.h"

#include <algorithm>

#include "ChannelTimelines.h"
#include "HtmlText.h"
#include "PageAssets.h"
#include "Summary.h"
#include "TimeWindow.h"
#include "TimelineSvg.h"
#include "Writer.h"

namespace kelvara_tool {

namespace {

using Json = nlohmann::ordered_json;

// A time of the summary's JSON: a calendar time, or an offset from the start.
std::optional<TimePoint> JsonTime(const Json& value) {
    // A JSON null, as for a recording without times, ends up as no time here and as a dash in
    // PointText.
    if (!value.is_string()) return std::nullopt;
    return ParseTimePoint(value.get<std::string>(), false);
}

std::string PointText(const std::optional<TimePoint>& point) {
    return point ? FormatTime(point->at, point->base) : "-";
}

// Every finding of the kind, also those the summary counts without listing.
size_t Count(const Json& summary, const char* list) { return size_t(FindingCount(summary, list)); }

// A table cell; `style` names its class ("num" right-aligns, "time" keeps a
// recording time on one line).
std::string Cell(const std::string& text, const char* style = nullptr) {
    // The text goes in as it stands, because some callers pass markup such as a link or a code
    // element. Text that comes from a file or a recording therefore has to go through Escape
    // before it gets here.
    return (style ? std::string("<td class=\"") + style + "\">" : std::string("<td>")) + text + "</td>";
}

std::string Records(uint64_t count) { return std::to_string(count) + (count == 1 ? " record" : " records"); }
std::string Bytes(uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

// Up to three names are written out and the rest are counted: five inputs give "Recording report:
// 5 files (a, b, c and 2 more)". The result is plain text, which the caller escapes for both the
// title element and the heading.
std::string PageTitle(const std::vector<std::unique_ptr<InputReport>>& reports) {
    if (reports.size() == 1) return "Recording report: " + BaseName(reports[0]->name);
    std::string names;
    for (size_t i = 0; i < reports.size() && i < 3; ++i) names += (i ? ", " : "") + BaseName(reports[i]->name);
    if (reports.size() > 3) names += " and " + std::to_string(reports.size() - 3) + " more";
    return "Recording report: " + std::to_string(reports.size()) + " files (" + names + ")";
}

// One pass over the inputs builds the rows and gathers the totals, since the lead sentence above
// the table needs the totals of all rows. The rows are therefore kept apart and appended after it.
std::string Overview(const std::vector<std::unique_ptr<InputReport>>& reports) {
    std::optional<CivilMillis> first, last;
    size_t failed = 0, damaged = 0;
    std::string rows;
    for (size_t i = 0; i < reports.size(); ++i) {
        const InputReport& r = *reports[i];
        // The file's own name, with the path it was given as a tooltip.
        const std::string link = "<a href=\"#input-" + std::to_string(i + 1) + "\" title=\"" + Escape(r.name) + "\">" +
                                 Escape(BaseName(r.name)) + "</a>";
        if (!r.ok) {
            ++failed;
            // The file cell and this span of 10 fill the table's 11 columns; a column added to the
            // header needs a wider span here too.
            rows += "<tr class=\"failed\">" + Cell(link) +
                    "<td colspan=\"10\">could not be read: " + Escape(r.failure) + "</td></tr>";
            continue;
        }
        const Json& s = r.summary;
        // The summary is const, and the JSON library's const operator[] requires the key to exist.
        // The keys read this way must be present in every readable input's summary, with null
        // where there is no value. CustodyPart asks contains first for the keys that may be
        // absent.
        const auto from = JsonTime(s["first_time"]), to = JsonTime(s["last_time"]);
        // Offsets from a file's own start (AVI) have no place among the
        // recorders' clocks.
        if (from && from->base == TimeBase::Calendar) first = first ? std::min(*first, from->at) : from->at;
        // The span runs from the earliest start to the latest end, whatever gaps or overlaps lie
        // between. Files covering 10:00 to 11:00 and 09:30 to 10:15 on one day give 09:30 to
        // 11:00, an hour and a half.
        if (to && to->base == TimeBase::Calendar) last = last ? std::max(*last, to->at) : to->at;
        // These are numbers of findings, not of records: three runs that lost 17 records together
        // show as "3 (17 records)", with the 17 taken from the summary's own dropped total.
        const size_t runs = Count(s, "dropped_frames"), breaks = Count(s, "sequence_breaks"),
                     jumps = Count(s, "time_jumps"), badTimes = Count(s, "bad_times");
        const Json& tail = s["incomplete_tail"];
        // This counts files rather than findings, so a file with three jumps and a break adds one.
        // Files that could not be read were skipped above and appear only in the failed count.
        if (runs + breaks + jumps + badTimes > 0 || !tail.is_null()) ++damaged;
        rows +=
            "<tr class=\"overview-row\">" + Cell(link) + Cell(Escape(s["stream_type_name"].get<std::string>())) +
            Cell(PointText(from), "time") + Cell(PointText(to), "time") +
            Cell(from && to ? SpanText(to->at - from->at) : "-", "num") +
            Cell(std::to_string(s["records"].get<uint64_t>()), "num") +
            Cell(runs == 0 ? "0" : std::to_string(runs) + " (" + Records(s["dropped"].get<uint64_t>()) + ")", "num") +
            Cell(std::to_string(breaks), "num") + Cell(std::to_string(jumps), "num") +
            Cell(std::to_string(badTimes), "num") +
            Cell(tail.is_null() ? "-" : Bytes(tail["bytes"].get<uint64_t>()), "num") + "</tr>";
    }
    std::string out = "<section id=\"overview\"><h2>Overview</h2><p class=\"lead\">";
    out += std::to_string(reports.size()) + (reports.size() == 1 ? " file" : " files");
    // With only unreadable files or files timed by offset, both ends stay unset and the sentence
    // leaves the dates out.
    if (first && last)
        out += ", recorded from " + FormatCivil(*first, true) + " to " + FormatCivil(*last, true) + " (span " +
               SpanText(*last - *first) + ")";
    out += "; " + std::to_string(damaged) + " with findings";
    if (failed > 0) out += ", " + std::to_string(failed) + " could not be read";
    out +=
        ".</p><table class=\"overview\"><tr><th>file</th><th>format</th><th>first recording time</th>"
        "<th>last recording time</th><th>span</th><th>records</th><th>dropped runs</th>"
        "<th>sequence breaks</th><th>time jumps</th><th>bad times</th><th>incomplete tail</th></tr>" +
        rows + "</table></section>";
    return out;
}

// The wording readers see, also used in the note on capped lists. A new kind needs a case here and
// in KindId, and a larger kFindingKinds, because the collector indexes its counters by the enum's
// value.
const char* KindText(FindingKind kind) {
    switch (kind) {
        case FindingKind::DroppedRun: return "dropped records";
        case FindingKind::SequenceBreak: return "sequence break";
        case FindingKind::TimeJump: return "time jump";
        case FindingKind::IncompleteTail: return "incomplete tail";
        case FindingKind::BadTime: return "bad time";
    }
    return "";
}

// Goes into the data-kind attribute of the table rows, as a single hyphenated word for scripts or
// selectors to match, apart from the wording shown.
const char* KindId(FindingKind kind) {
    switch (kind) {
        case FindingKind::DroppedRun: return "dropped";
        case FindingKind::SequenceBreak: return "sequence-break";
        case FindingKind::TimeJump: return "time-jump";
        case FindingKind::IncompleteTail: return "incomplete-tail";
        case FindingKind::BadTime: return "bad-time";
    }
    return "";
}

std::string FindingsTable(const RecordingCollector& c) {
    // This test comes first because an input without frames usually has no findings either, and
    // would otherwise be reported as having no breaks or jumps.
    if (c.Records() == 0) return "<p class=\"failure\">No frames found.</p>";
    if (c.Findings().empty()) return "<p class=\"clean\">No dropped records, sequence breaks or time jumps.</p>";
    std::string out =
        "<p>Each finding with the recording time and the byte offset where it happens; cut around it with "
        "<code>kelvara extract --from</code> / <code>--to</code> at that time.</p><table "
        "class=\"findings\"><tr><th>finding</th><th>recording time</th>"
        "<th>record</th><th>byte offset</th><th>details</th></tr>";
    // Rows follow the order in which the collector placed the findings, so they run along the
    // stream with an incomplete tail last. A missing offset or time leaves its data attribute out
    // altogether, while the visible cell is still written to keep the columns aligned.
    for (const PlacedFinding& f : c.Findings()) {
        out += std::string("<tr class=\"finding\" data-kind=\"") + KindId(f.kind) + "\" data-record=\"" +
               std::to_string(f.record) + "\"" +
               (f.offset ? " data-offset=\"" + std::to_string(*f.offset) + "\"" : "") +
               (f.time ? " data-time=\"" + FormatTime(*f.time, c.Base()) + "\"" : "") + ">" + Cell(KindText(f.kind)) +
               Cell(TimeText(f.time, c.Base()), "time") + Cell("#" + std::to_string(f.record), "num") +
               Cell(OffsetText(f.offset), "num") + Cell(Escape(f.detail)) + "</tr>";
    }
    out += "</table>";
    for (FindingKind kind :
         {FindingKind::DroppedRun, FindingKind::SequenceBreak, FindingKind::TimeJump, FindingKind::BadTime}) {
        // The collector's counter goes on past the cap, so 200 findings of a kind print no note
        // and 201 print "the first 200 of 201". An incomplete tail is not in this list because the
        // collector adds it without a cap.
        const uint64_t all = c.FindingCount(kind);
        if (all > RecordingCollector::kListedFindings)
            out += "<p>" + std::string(KindText(kind)) + ": the first " +
                   std::to_string(RecordingCollector::kListedFindings) + " of " + std::to_string(all) +
                   " are listed; the timeline marks them all.</p>";
    }
    return out;
}

std::string ChangesPart(const RecordingCollector& c) {
    std::string out = "<h3>Stream parameters</h3><p>At the start: ";
    std::string first;
    // The list is joined as plain text and escaped once as a whole below. One camera gives "video
    // codec H.264; picture size 352x288"; with several, each name starts with its channel, as in
    // "channel 1 video codec H.264".
    for (const FirstParameter& p : c.FirstParameters())
        first += (first.empty() ? "" : "; ") + c.ParameterName(p.what, p.channel) + " " + p.value;
    out += (first.empty() ? std::string("none given") : Escape(first)) + ".</p>";
    if (c.Changes().empty()) return out + "<p>No change of codec, picture size, frame rate or audio format.</p>";
    out +=
        "<table class=\"changes\"><tr><th>what</th><th>from</th><th>to</th><th>recording time</th><th>record</th>"
        "<th>byte offset</th></tr>";
    for (const ParameterChange& change : c.Changes())
        out += "<tr class=\"change\">" + Cell(Escape(c.ParameterName(change.what, change.channel))) +
               Cell(Escape(change.from)) + Cell(Escape(change.to)) + Cell(TimeText(change.time, c.Base()), "time") +
               Cell("#" + std::to_string(change.record), "num") + Cell(OffsetText(change.offset), "num") + "</tr>";
    out += "</table>";
    // Comparing with the list's real size keeps the note right if the cap changes: 130 changes
    // with 100 kept print "The first 100 of 130".
    if (c.ChangeCount() > c.Changes().size())
        out += "<p>The first " + std::to_string(c.Changes().size()) + " of " + std::to_string(c.ChangeCount()) +
               " changes are listed.</p>";
    return out;
}

// The input's SHA-256, and for inputs read as one the files in the order
// read, with where each lies in the recording.
std::string CustodyPart(const Json& s) {
    std::string out;
    // An absent key prints no line at all, while a null digest prints a dash, so the reader can
    // see that a digest was expected but not available.
    if (s.contains("sha256"))
        out += "<p class=\"digest\">SHA-256 of the input: <code>" +
               (s["sha256"].is_null() ? std::string("-") : Escape(s["sha256"].get<std::string>())) + "</code></p>";
    if (!s.contains("files")) return out;
    out +=
        "<h3>Files</h3><p>Read as one recording, in this order:</p><table class=\"files\"><tr><th>file</th>"
        "<th>records</th><th>first recording time</th><th>last recording time</th><th>frames already read</th>"
        "<th>SHA-256</th></tr>";
    for (const Json& file : s["files"]) {
        const std::string name = Escape(file["file"].get<std::string>());
        // A file left out has a reason in place of its other values, so its row ends before the
        // index and duplicate fields are read. The span of 5 with the name cell fills the 6
        // columns.
        if (file.contains("error")) {
            out += "<tr class=\"failed\">" + Cell(name) +
                   "<td colspan=\"5\">left out: " + Escape(file["error"].get<std::string>()) + "</td></tr>";
            continue;
        }
        // Optional text fields come out escaped, or as a dash when the key is absent or null.
        const auto text = [&file](const char* key) {
            return file.contains(key) && !file[key].is_null() ? Escape(file[key].get<std::string>()) : "-";
        };
        // The indexes and the duplicate count are written with dump, which gives bare digits for a
        // number but would put quotes around a string.
        out += "<tr class=\"file\">" + Cell(name) +
               Cell("#" + file["first_index"].dump() + " to #" + file["last_index"].dump(), "num") +
               Cell(text("first_time"), "time") + Cell(text("last_time"), "time") +
               Cell(file["duplicates"].dump(), "num") + Cell("<code>" + text("sha256") + "</code>") + "</tr>";
    }
    return out + "</table>";
}

// The id made from this number must match the "#input-" link that Overview writes for the same
// input, so both have to count from 1 in the same list order.
std::string InputSection(const InputReport& r, int number) {
    const std::string id = std::to_string(number);
    std::string out = "<section class=\"input\" id=\"input-" + id + "\"><h2>" + id + ". " + Escape(r.name) + "</h2>";
    // Returns before the summary is touched, since the lines below expect its keys to be there.
    if (!r.ok) return out + "<p class=\"failure\">Could not be read: " + Escape(r.failure) + ".</p></section>";
    const Json& s = r.summary;
    out += "<p class=\"lead\">" + Escape(s["stream_type_name"].get<std::string>()) + ", " +
           std::to_string(s["bytes_read"].get<uint64_t>()) + " bytes, " + Records(s["records"].get<uint64_t>()) +
           ". Point at a mark for its details.</p>";
    out += CustodyPart(s);
    // The figure's data-buckets value must equal the id of the JSON element after it, because the
    // page script looks the data up by that name. If the lookup failed, the script would stop
    // there and leave the remaining figures without hover and zoom. An input without records gets
    // neither element.
    if (r.collector.Records() > 0)
        out += "<h3>Timeline</h3><div class=\"figure\" data-buckets=\"buckets-" + id + "\">" +
               RenderTimeline(r, number) + "</div><script type=\"application/json\" id=\"buckets-" + id + "\">" +
               ScriptData(TimelineBucketsJson(r)) + "</script>";
    out += "<h3>Findings</h3>" + FindingsTable(r.collector);
    out += ChangesPart(r.collector);
    // The text goes into a pre element so that its line breaks and column spacing are kept.
    out += "<h3>Summary</h3><p>As <code>kelvara info</code> prints it:</p><pre class=\"summary\">" +
           Escape(SummaryText(r.summary)) + "</pre></section>";
    return out;
}

}  // namespace

std::string RenderReportPage(const std::vector<std::unique_ptr<InputReport>>& reports, const std::string& toolVersion,
                             const PageParts& parts) {
    const std::string title = PageTitle(reports);
    // The policy's meta tag stands before the style element because a policy given in the markup
    // governs only what follows it. Nothing may be added between the style tags beside
    // kReportStyle, or its digest would no longer match and the page would lose its style.
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
        ReportPolicy() +
        "\"><meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
        Escape(title) + "</title><style>" + kReportStyle + "</style></head><body>";
    page += "<h1>" + Escape(title) +
            "</h1><p class=\"lead\">The integrity of each recording: where frames were "
            "dropped, where the video sequence or the recording clock breaks, how steady the video rate is and "
            "where the key frames are. Times are the recorder's own clock as stored in the stream.</p>";
    if (!toolVersion.empty()) page += "<p class=\"made-by\">Made by kelvara " + Escape(toolVersion) + ".</p>";
    // When asked for, the channel timelines come before the overview and take the whole list of
    // inputs at once, unlike the sections below, which take one input each.
    if (parts.channelTimelines) page += RenderChannelTimelines(reports);
    page += Overview(reports);
    for (size_t i = 0; i < reports.size(); ++i) page += InputSection(*reports[i], int(i + 1));
    // The script runs as soon as it is parsed and looks up the hover box and the figures at once,
    // so both must already stand above it in the page.
    page += "<div id=\"hover\"></div><script>" + std::string(kReportScript) + "</script></body></html>\n";
    return page;
}

}  // namespace kelvara_tool
