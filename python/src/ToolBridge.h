// What the Python package takes from the tool's model of a recording: the
// summary that `kelvara info --json` prints and the rows that
// `kelvara frames --json` prints, computed by the toolkit that the tool is
// built on, with the tool's messages.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "Messages.h"
#include "Recording.h"
#include "TimeWindow.h"
#include "TimeZone.h"

namespace kelvara_python {

using Json = nlohmann::ordered_json;

// An input that could not be read, with the one-line message the tool prints
// for it.
class ReadFailure : public std::runtime_error {
public:
    enum class Kind { CannotOpen, IsDirectory, Empty, NotRecognised, ReadError, NoMemory };
    ReadFailure(Kind kind, int error, const std::string& message)
        : std::runtime_error(message), kind(kind), error(error) {}
    Kind kind;
    int error;  // the system's error number when opening failed, else 0
};

// An option that the tool would refuse, with the tool's message.
class BadOption : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

struct RowRequest {
    kelvara_tool::RecordingOptions recording;
    std::optional<kelvara_tool::TimePoint> from, to;
    kelvara_tool::TimeZone zone = kelvara_tool::TimeZone::Utc();
};

// The request for `kelvara frames` with these --from, --to and --tz texts
// (empty for none), which messages call `from_`, `to` and `tz` as the
// package's options are named; throws BadOption where the tool refuses them.
RowRequest MakeRowRequest(const kelvara_tool::RecordingOptions& recording, const std::string& from,
                          const std::string& to, const std::string& zone);

// Throws the failure of a reading that failed (`read` false) as the tool
// words it: BadOption where the command line asked what the input cannot
// take, ReadFailure (with the system's error `number`) where it could not be
// read.
void Check(bool read, const std::string& name, const kelvara_tool::Recording& recording, const std::string& error,
           int number);

// `path` is opened as the tool opens a file argument; `name` is how the
// results and messages name it.
Json SummaryOf(const std::string& path, const std::string& name, const kelvara_tool::RecordingOptions& options,
               double jumpSeconds);

// Calls `frame` with the facts of every row that `kelvara frames` would
// print, in stream order, while the input is read.
void ForEachFrame(const std::string& path, const std::string& name, const RowRequest& request,
                  const std::function<void(const kelvara_tool::FrameFacts& facts)>& frame);

// Calls `row` for every row that `kelvara frames --json` would print, in
// stream order, while the input is read.
void ForEachRow(const std::string& path, const std::string& name, const RowRequest& request,
                const std::function<void(Json&& row)>& row);

}  // namespace kelvara_python
