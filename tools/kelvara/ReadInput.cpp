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
    result = ReadStream(input, options, sink);
    switch (result.status) {
        case ReadStatus::Ok: return true;
        case ReadStatus::Empty: Complain(name, "empty input"); break;
        case ReadStatus::NotRecognised: Complain(name, "no stream recognised"); break;
        case ReadStatus::ReadError: Complain(name, "read error"); break;
        case ReadStatus::NoMemory: Complain(name, "out of memory"); break;
    }
    return false;
}

}  // namespace kelvara_tool
