/*
 * Binds the functions over one input and holds the option checks and the batching that the
 * joined-set functions share. Each reading function checks its options with the interpreter lock
 * held, reads without it, and takes it back to build Python objects. Rows go out in batches while
 * the read runs, whereas a summary or a set of columns is handed over at the end. Failures thrown
 * by the tool pass through a translator that makes them Python exceptions.
 */
#include "ToolBinding.h"

#include <optional>
#include <vector>

#include <pybind11/stl.h>

#include "ColumnArrays.h"
#include "FrameColumns.h"
#include "JsonToPython.h"
#include "ToolBridge.h"

namespace kelvara_python {

namespace py = pybind11;

namespace {

using kelvara_tool::MessageLine;

// Python's bool is a subclass of int, so without the second test True would pass as the number 1.
bool IsInteger(const py::handle& value) { return py::isinstance<py::int_>(value) && !py::isinstance<py::bool_>(value); }

// An option that the tool would refuse, with the tool's message for it:
// ValueError for a value of the right type, TypeError for one of another.
[[noreturn]] void Refuse(bool rightType, const std::string& message) {
    // The type is judged by the caller: chunk="abc" has a right type and gives ValueError,
    // chunk=1.5 gives TypeError.
    if (rightType) throw py::value_error(message);
    throw py::type_error(message);
}

// A number of bytes, or a text as the tool's --chunk takes it ("64K", "1M").
size_t ChunkOf(const py::handle& chunk) {
    // A number goes through the same parser as a text: 65536 becomes "65536", so both forms share
    // one set of limits and one refusal message.
    const bool rightType = IsInteger(chunk) || py::isinstance<py::str>(chunk);
    const std::string text = py::str(chunk);
    size_t size = 0;
    if (!rightType || !kelvara_tool::ParseChunkSize(text, size))
        Refuse(rightType, MessageLine("chunk", kelvara_tool::ChunkSizeRefusal(text)));
    return size;
}

// The start-code variant, 0 or 1, refused in the words of the tool's --variant.
int32_t VariantOf(const py::handle& variant) {
    const bool rightType = IsInteger(variant);
    // A value of the wrong type is shown by its repr, so that the text "1" is refused as '1' with
    // its quotes and can be told from the number 1, which is accepted.
    const std::string text = rightType ? py::str(variant) : py::repr(variant);
    if (!rightType || (text != "0" && text != "1")) Refuse(rightType, "variant: " + text + " not in {0,1}");
    return text == "1" ? 1 : 0;
}

}  // namespace

// A number of seconds from 0 to 10^9, as the tool's --jump takes it.
double JumpOf(const py::handle& jump) {
    const bool rightType = IsInteger(jump) || py::isinstance<py::float_>(jump);
    const std::string text = py::str(jump);
    double seconds = 0;
    // The parser runs only for a right type; True is turned away here although its text could be
    // formed.
    if (!rightType || !kelvara_tool::ParseJumpSeconds(text, seconds))
        Refuse(rightType, "jump: " + kelvara_tool::JumpSecondsRefusal(text));
    return seconds;
}

// Checks chunk, variant and channel in that order, so the first bad one decides the error. It
// reads Python objects and throws Python errors, so it must run before the lock is released.
kelvara_tool::RecordingOptions OptionsOf(const py::handle& chunk, bool startCode, const py::handle& variant,
                                         bool keyFramesOnly, std::optional<int32_t> channel) {
    kelvara_tool::RecordingOptions options;
    // None: as the tool without --chunk (a whole file in the complete
    // reading fed in the largest pieces the engine takes).
    if (!chunk.is_none()) {
        options.read.chunkSize = ChunkOf(chunk);
        // Set only for a chunk size the caller gave, so that the reading can tell it from the
        // default.
        options.read.chunkAskedFor = true;
    }
    options.read.variant = VariantOf(variant);
    // An absent channel skips the range check and stays absent in the options; 0 and 255 are both
    // accepted.
    if (channel && (*channel < 0 || *channel > 255)) throw py::value_error("channel: a channel is from 0 to 255");
    options.read.startCode = startCode;
    options.read.keyFramesOnly = keyFramesOnly;
    options.channel = channel;
    return options;
}

namespace {

// These words reach Python as the first argument of ReadFailure, so code there may compare them;
// changing one changes the package's interface.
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

py::object Summary(const std::string& path, const std::string& name, const py::object& chunk, bool startCode,
                   const py::object& variant, std::optional<int32_t> channel, const py::object& jump, bool hash) {
    auto options = OptionsOf(chunk, startCode, variant, false, channel);
    if (hash) options.inputDigest = kelvara_tool::DigestKind::Sha256;
    const double jumpSeconds = JumpOf(jump);
    Json summary;
    {
        // Only C++ values are touched in this block; the lock is back at its end, before ToPython
        // makes the dict.
        py::gil_scoped_release unlocked;
        summary = SummaryOf(path, name, options, jumpSeconds);
    }
    return ToPython(summary);
}

// The rows of `kelvara frames --json`, read without the interpreter lock.
void ReadRows(const std::string& path, const std::string& name, const py::function& emit, const py::object& chunk,
              bool startCode, const py::object& variant, bool keyFramesOnly, std::optional<int32_t> channel,
              const std::string& from, const std::string& to, const std::string& zone, size_t batch) {
    const RowRequest request =
        MakeRowRequest(OptionsOf(chunk, startCode, variant, keyFramesOnly, channel), from, to, zone);
    EmitRowsUnlocked(emit, batch, [&](const RowSink& row) { ForEachRow(path, name, request, row); });
}

}  // namespace

// Gathers rows as JSON and gives them to `emit` a batch at a time, so the lock is taken once per
// batch and not once per row. With a batch of 1000, 2500 rows arrive as lists of 1000, 1000 and
// 500. Call it with the lock held.
void EmitRowsUnlocked(const py::function& emit, size_t batch, const std::function<void(const RowSink& row)>& read) {
    // A batch of 0 would never equal the row count after a push, and everything would pile up
    // until the end.
    batch = std::max<size_t>(1, batch);
    std::vector<Json> rows;
    rows.reserve(batch);
    auto flush = [&] {
        // Declared before `list`, so it is destroyed after it: the list's reference is dropped
        // while the lock is still held.
        py::gil_scoped_acquire locked;
        py::list list;
        for (const Json& row : rows) list.append(ToPython(row));
        // Emptied before the call into Python, so the JSON copies are not kept alive while `emit`
        // works; the vector keeps its room for the next batch.
        rows.clear();
        emit(list);
    };
    py::gil_scoped_release unlocked;
    read([&](Json&& row) {
        rows.push_back(std::move(row));
        if (rows.size() == batch) flush();
    });
    // Sends the last, partly filled batch. With no rows `emit` is not called at all, and when the
    // read throws this line is not reached, so rows gathered since the last full batch are not
    // sent.
    if (!rows.empty()) flush();
}

namespace {

// Reads without the interpreter lock, gathering the rows column by column,
// and hands the columns over as arrays once the input is read.
py::list FrameColumnsOf(const std::string& path, const std::string& name, const py::object& chunk, bool startCode,
                        const py::object& variant, bool keyFramesOnly, std::optional<int32_t> channel,
                        const std::string& from, const std::string& to, const std::string& zone) {
    // Made before the unlocked block because it reads Python objects; its zone is then used for
    // every frame added.
    const RowRequest request =
        MakeRowRequest(OptionsOf(chunk, startCode, variant, keyFramesOnly, channel), from, to, zone);
    FrameColumns columns;
    {
        py::gil_scoped_release unlocked;
        ForEachFrame(path, name, request, [&](const kelvara_tool::FrameFacts& facts) { columns.Add(facts, request.zone); });
    }
    // Runs with the lock held again, after the last row has been added.
    return ColumnArrays(columns);
}

}  // namespace

void BindToolFunctions(py::module_& m) {
    // Kept for the life of the process, as the module's types are.
    static const py::handle readFailure = PyErr_NewException("kelvara._kelvara.ReadFailure", PyExc_Exception, nullptr);
    // Borrowing adds a reference of the module's own, so the static handle keeps the one that
    // PyErr_NewException returned.
    m.attr("ReadFailure") = py::reinterpret_borrow<py::object>(readFailure);
    // The translator is a plain function pointer and cannot capture; it reaches the exception type
    // because `readFailure` is static. Other exceptions leave the rethrow uncaught and go on to
    // the next translator.
    py::register_exception_translator([](std::exception_ptr failure) {
        try {
            if (failure) std::rethrow_exception(failure);
        } catch (const ReadFailure& e) {
            // The tuple becomes the exception's `args`: a joined set with no readable input gives
            // "not-recognised", 0 and the message.
            PyErr_SetObject(readFailure.ptr(), py::make_tuple(KindName(e.kind), e.error, e.what()).ptr());
        } catch (const BadOption& e) {
            // The same Python type that Refuse raises for a bad value, so callers catch both
            // alike.
            PyErr_SetString(PyExc_ValueError, e.what());
        }
    });

    m.def("summary", &Summary, py::arg("path"), py::arg("name"), py::arg("chunk"), py::arg("startcode"),
          py::arg("variant"), py::arg("channel"), py::arg("jump"), py::arg("hash") = false,
          "The summary and integrity findings of one file, as `kelvara info --json` gives them (with its "
          "SHA-256 where `hash`, as `kelvara info --hash`).");
    // The argument is `from_` because `from` is a reserved word in Python.
    m.def("read_rows", &ReadRows, py::arg("path"), py::arg("name"), py::arg("emit"), py::arg("chunk"),
          py::arg("startcode"), py::arg("variant"), py::arg("keyframes"), py::arg("channel"), py::arg("from_"),
          py::arg("to"), py::arg("tz"), py::arg("batch"),
          "Calls emit(rows) with the rows of `kelvara frames --json`, a list at a time.");
    m.def("frame_columns", &FrameColumnsOf, py::arg("path"), py::arg("name"), py::arg("chunk"), py::arg("startcode"),
          py::arg("variant"), py::arg("keyframes"), py::arg("channel"), py::arg("from_"), py::arg("to"), py::arg("tz"),
          "The rows of `kelvara frames` as columns: a list of (name, type, values, extra), in table order.");
}

}  // namespace kelvara_python
