/*
 * Binds the joined-set functions to Python. Both turn their Python arguments into plain options
 * while the interpreter lock is held, then read the set through the bridge without it. The lock is
 * taken again only to call back into Python, for a warning or a batch of rows, and to build the
 * result.
 */
#include "SetBinding.h"

#include <optional>
#include <string>
#include <vector>

#include <pybind11/functional.h>
#include <pybind11/stl.h>

#include "JsonToPython.h"
#include "SetBridge.h"
#include "ToolBinding.h"

namespace kelvara_python {

namespace py = pybind11;

namespace {

// Tells `warn` (the package's warning) each input left out, with the
// interpreter's lock taken for it.
LeftOut Warner(const py::function& warn) {
    // Holds `warn` by reference, so the function returned must not outlive the binding call whose
    // argument it is; both users pass it straight into the read.
    return [&warn](const std::string& message) {
        py::gil_scoped_acquire locked;
        warn(message);
    };
}

py::object JoinedSummary(const std::vector<std::string>& paths, const py::function& warn, const py::object& chunk,
                         bool startCode, const py::object& variant, std::optional<int32_t> channel,
                         const py::object& jump, bool hash) {
    // Options and jump are worked out before the lock is released, because they look into Python
    // objects and may throw Python errors.
    const auto options = OptionsOf(chunk, startCode, variant, false, channel);
    const double jumpSeconds = JumpOf(jump);
    Json summary;
    {
        py::gil_scoped_release unlocked;
        summary = JoinedSummaryOf(paths, options, jumpSeconds, hash, Warner(warn));
    }
    // The block above has ended, so the lock is held again, as ToPython needs.
    return ToPython(summary);
}

void ReadJoinedRows(const std::vector<std::string>& paths, const py::function& warn, const py::function& emit,
                    const py::object& chunk, bool startCode, const py::object& variant, bool keyFramesOnly,
                    std::optional<int32_t> channel, const std::string& from, const std::string& to,
                    const std::string& zone, size_t batch) {
    const RowRequest request =
        MakeRowRequest(OptionsOf(chunk, startCode, variant, keyFramesOnly, channel), from, to, zone);
    // The read runs unlocked inside EmitRowsUnlocked, which is why Warner takes the lock itself.
    EmitRowsUnlocked(emit, batch, [&](const RowSink& row) { ForEachJoinedRow(paths, request, row, Warner(warn)); });
}

}  // namespace

void BindSetFunctions(py::module_& m) {
    m.def("joined_summary", &JoinedSummary, py::arg("paths"), py::arg("warn"), py::arg("chunk"), py::arg("startcode"),
          py::arg("variant"), py::arg("channel"), py::arg("jump"), py::arg("hash"),
          "The summary of several files read as one recording, as `kelvara info --join` gives it.");
    m.def("read_joined_rows", &ReadJoinedRows, py::arg("paths"), py::arg("warn"), py::arg("emit"), py::arg("chunk"),
          py::arg("startcode"), py::arg("variant"), py::arg("keyframes"), py::arg("channel"), py::arg("from_"),
          py::arg("to"), py::arg("tz"), py::arg("batch"),
          "Calls emit(rows) with the rows of several files read as one recording, a list at a time.");
}

}  // namespace kelvara_python
