// The one writer of the tool's documents. A frame's row (`kelvara frames`)
// and an input's summary (`kelvara info`) are each built once, as a JSON
// object, and only rendered here: a row as a line of text, CSV or JSON, a
// summary as a block of text or as JSON. So the forms of one document cannot
// disagree, and every reader of the document (the report page, the Python
// package) reads what `info --json` prints.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvara_tool {

enum class Form { Text, Csv, Json };

// The rows of `kelvara frames`, a line each on standard output; the CSV form
// begins with a header that lists every column.
class RowWriter {
public:
    explicit RowWriter(Form form) : form_(form), headerDone_(form != Form::Csv) {}
    // A column behind every column of a frame's own (data_hash where asked).
    void AddColumn(const char* column) { extraColumns_.push_back(column); }
    void Write(const nlohmann::ordered_json& row);
    // After the last row: a CSV listing without rows still has its header.
    void Finish();

private:
    void Header();
    Form form_;
    bool headerDone_;
    std::vector<const char*> extraColumns_;
};

// The summaries of `kelvara info` on standard output: each input's text as it
// is read; in JSON one object for one input and one array for several, with
// {"file": …, "error": …} for an input that failed (a single input that
// failed prints nothing).
class SummaryWriter {
public:
    SummaryWriter(Form form, size_t inputs) : form_(form), inputs_(inputs) {}
    void Write(const nlohmann::ordered_json& summary);
    void WriteFailure(const std::string& name, const std::string& error);
    void Finish();

private:
    Form form_;
    size_t inputs_;
    bool failed_ = false;
    nlohmann::ordered_json documents_ = nlohmann::ordered_json::array();
};

// An input's summary as the text that `kelvara info` prints.
std::string SummaryText(const nlohmann::ordered_json& summary);

}  // namespace kelvara_tool
