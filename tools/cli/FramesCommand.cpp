// `kelvara frames`: one row per record, in text, CSV or JSON Lines.
#include <cstdio>
#include <string>

#include "Commands.h"
#include "FrameRow.h"

namespace kelvara_tool {

namespace {

using Json = nlohmann::ordered_json;

std::string Plain(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

void PrintText(const Json& row) {
    char head[64];
    std::snprintf(head, sizeof head, "%6s  %-7s %-7s", row["index"].dump().c_str(),
                  row["kind"].get<std::string>().c_str(), row["dropped"].get<bool>() ? "dropped" : "kept");
    std::string line = head;
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (it.key() == "index" || it.key() == "kind" || it.key() == "dropped") continue;
        const std::string value = Plain(it.value());
        line += " " + it.key() + "=" + (value.find(' ') == std::string::npos ? value : "\"" + value + "\"");
    }
    std::puts(line.c_str());
}

void PrintCsvHeader() {
    std::string line;
    for (const char* column : FrameColumns()) line += (line.empty() ? "" : ",") + std::string(column);
    std::puts(line.c_str());
}

void PrintCsv(const Json& row) {
    std::string line;
    bool first = true;
    for (const char* column : FrameColumns()) {
        if (!first) line += ',';
        first = false;
        const auto it = row.find(column);
        if (it != row.end()) line += Plain(*it);
    }
    std::puts(line.c_str());
}

}  // namespace

int RunFrames(const FramesRequest& request) {
    TimeWindow window(request.from, request.to);
    bool headerDone = request.format != RowFormat::Csv;
    auto sink = [&](const FrameFacts& facts, int32_t) {
        if (!window.Admits(facts)) return;
        const Json row = FrameRow(facts, request.zone);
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
    Recording recording;
    std::string error;
    if (!ReadRecording(request.input, request.recording, sink, recording, error)) {
        Tell(InputLabel(request.input), error);
        return kExitFailure;
    }
    if (!headerDone) PrintCsvHeader();
    TellHints(request.input, recording, &window);
    return 0;
}

}  // namespace kelvara_tool
