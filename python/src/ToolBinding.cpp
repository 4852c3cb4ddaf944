#include "ToolBinding.h"

#include <optional>
#include <vector>

#include <pybind11/stl.h>

#include "JsonToPython.h"
#include "ToolBridge.h"

namespace kelvara_python {

namespace py = pybind11;

namespace {

kelvara_tool::RecordingOptions OptionsOf(size_t chunk, bool startCode, int32_t variant, bool keyFramesOnly,
                                         std::optional<int32_t> channel) {
    if (chunk == 0) throw py::value_error("chunk: the chunk size is at least 1 byte");
    if (channel && (*channel < 0 || *channel > 255)) throw py::value_error("channel: a channel is from 0 to 255");
    kelvara_tool::RecordingOptions options;
    options.read.chunkSize = chunk;
    options.read.startCode = startCode;
    options.read.variant = variant;
    options.read.keyFramesOnly = keyFramesOnly;
    options.channel = channel;
    return options;
}

const char* KindName(ReadFailure::Kind kind) {
    switch (kind) {
        case ReadFailure::Kind::CannotOpen: return "cannot-open";
        case ReadFailure::Kind::IsDirectory: return "is-directory";
        case ReadFailure::Kind::Empty: return "empty";
        case ReadFailure::Kind::NotRecognised: return "not-recognised";
        case ReadFailure::Kind::ReadError: return "read-error";
        case ReadFailure::Kind::NoMemory: return "no-memory";
    }
    return "unknown";
}

py::object Summary(const std::string& path, const std::string& name, size_t chunk, bool startCode, int32_t variant,
                   std::optional<int32_t> channel, double jumpSeconds) {
    if (!(jumpSeconds > 0)) throw py::value_error("jump: the time jump is a positive number of seconds");
    const auto options = OptionsOf(chunk, startCode, variant, false, channel);
    Json summary;
    {
        py::gil_scoped_release unlocked;
        summary = SummaryOf(path, name, options, jumpSeconds);
    }
    return ToPython(summary);
}

// Reads without the interpreter lock and hands the rows to `emit` in lists of
// up to `batch`, taking the lock only for that.
void ReadRows(const std::string& path, const std::string& name, const py::function& emit, size_t chunk, bool startCode,
              int32_t variant, bool keyFramesOnly, std::optional<int32_t> channel, const std::string& from,
              const std::string& to, const std::string& zone, size_t batch) {
    const RowRequest request =
        MakeRowRequest(OptionsOf(chunk, startCode, variant, keyFramesOnly, channel), from, to, zone);
    batch = std::max<size_t>(1, batch);
    std::vector<Json> rows;
    rows.reserve(batch);
    auto flush = [&] {
        py::gil_scoped_acquire locked;
        py::list list;
        for (const Json& row : rows) list.append(ToPython(row));
        rows.clear();
        emit(list);
    };
    py::gil_scoped_release unlocked;
    ForEachRow(path, name, request, [&](Json&& row) {
        rows.push_back(std::move(row));
        if (rows.size() == batch) flush();
    });
    if (!rows.empty()) flush();
}

}  // namespace

void BindToolFunctions(py::module_& m) {
    // Kept for the life of the process, as the module's types are.
    static const py::handle readFailure = PyErr_NewException("kelvara._kelvara.ReadFailure", PyExc_Exception, nullptr);
    m.attr("ReadFailure") = py::reinterpret_borrow<py::object>(readFailure);
    py::register_exception_translator([](std::exception_ptr failure) {
        try {
            if (failure) std::rethrow_exception(failure);
        } catch (const ReadFailure& e) {
            PyErr_SetObject(readFailure.ptr(), py::make_tuple(KindName(e.kind), e.error, e.what()).ptr());
        } catch (const BadOption& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        }
    });

    m.def("summary", &Summary, py::arg("path"), py::arg("name"), py::arg("chunk"), py::arg("startcode"),
          py::arg("variant"), py::arg("channel"), py::arg("jump"),
          "The summary and integrity findings of one file, as `kelvara info --json` gives them.");
    m.def("read_rows", &ReadRows, py::arg("path"), py::arg("name"), py::arg("emit"), py::arg("chunk"),
          py::arg("startcode"), py::arg("variant"), py::arg("keyframes"), py::arg("channel"), py::arg("from_"),
          py::arg("to"), py::arg("tz"), py::arg("batch"),
          "Calls emit(rows) with the rows of `kelvara frames --json`, a list at a time.");
}

}  // namespace kelvara_python
