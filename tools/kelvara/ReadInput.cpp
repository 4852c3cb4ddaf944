/*
 * Reads one named input through ReadStream into the caller's sink, and turns a failure to open or
 * read it into one line on standard error and a false return.
 */
#include <cstdio>

#include "Commands.h"

namespace kelvara_tool {

namespace {

void Complain(const std::string& name, const std::string& what) {
    std::fprintf(stderr, "kelvara: %s: %s\n", name == "-" ? "standard input" : name.c_str(), what.c_str());
}

}  // namespace

bool ReadInput(const std::string& name, const ReadOptions& options, const RecordSink& sink, ReadResult& result) {
    Input input;
    std::string error;
    if (!input.Open(name, error)) {
        Complain(name, "cannot open: " + error);
        return false;
    }
    // The result is stored even when the read fails, so the caller still has the counts; after a
    // failed open it stays untouched.
    result = ReadStream(input, options, sink);
    if (result.status == ReadStatus::Ok) return true;
    Complain(name, ReadFailureText(result.status));
    return false;
}

const char* ReadFailureText(ReadStatus status) {
    switch (status) {
        case ReadStatus::Ok: break;
        case ReadStatus::Empty: return "empty input";
        case ReadStatus::NotRecognised: return "no stream recognised";
        case ReadStatus::ReadError: return "read error";
        case ReadStatus::NoMemory: return "out of memory";
    }
    return "";
}

}  // namespace kelvara_tool
