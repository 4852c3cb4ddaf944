/*
 * Offers Python the carving of an image in three steps that can run in different processes. The
 * first plans byte ranges and prepares the output folder, the second scans one range and returns
 * its findings as bytes, and the third takes files of such bytes in image order, joins them and
 * writes the recordings. No state is kept between the calls: each opens the image again by its
 * path. Failures reported by the carving code become Python exceptions, and the long work runs
 * without the interpreter lock. A build without the carve gets a binding that adds nothing.
 */
#include "CarveBinding.h"

#ifdef KELVARA_HAVE_CARVE

#include <pybind11/stl.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CarveImage.h"
#include "CarveOutput.h"
#include "FindingsCodec.h"

#ifndef KELVARA_VERSION
#define KELVARA_VERSION "unknown"
#endif

namespace kelvara_python {

namespace py = pybind11;

namespace {

// Sets the Python error and throws the exception that carries it through pybind11. It needs the
// interpreter lock, so the callers below leave the block that released it before they raise.
[[noreturn]] void Raise(PyObject* kind, const std::string& message) {
    PyErr_SetString(kind, message.c_str());
    throw py::error_already_set();
}

std::unique_ptr<kelvara_carve::ImageSource> Open(const std::string& image) {
    std::string error;
    auto source = kelvara_carve::OpenImage(image, error);
    if (source == nullptr) Raise(PyExc_OSError, image + ": " + error);
    return source;
}

// The image's ranges, as (begin, end) pairs, once the output folder may be
// written: its ranges are `rangeBytes` long where given, else chosen as the
// tool's --threads `parts` would.
std::vector<std::pair<uint64_t, uint64_t>> Plan(const std::string& image, const std::string& output,
                                                unsigned parts, uint64_t rangeBytes, bool force) {
    // The image is opened first, so one that cannot be opened raises before the output folder is
    // touched.
    const uint64_t size = Open(image)->Size();
    const std::string refusal = kelvara_carve::PrepareFolder(output, force);
    if (!refusal.empty()) Raise(PyExc_FileExistsError, refusal);
    kelvara_carve::CarveSettings settings;
    // A request for 0 parts counts as 1.
    settings.threads = std::max(1u, parts);
    settings.rangeLength = rangeBytes;
    // The ends are exclusive: offset 1000 with length 500 becomes (1000, 1500).
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (const kelvara_carve::Stretch& range :
         kelvara_carve::PlanRanges(size, kelvara_carve::RangeLengthFor(size, settings)))
        ranges.emplace_back(range.offset, range.offset + range.length);
    return ranges;
}

py::bytes ScanRange(const std::string& image, uint64_t begin, uint64_t end) {
    auto source = Open(image);
    std::string encoded, error;
    bool ok;
    {
        // No Python object may be touched until the closing brace, where the lock is taken again.
        // The result is encoded in here but becomes py::bytes outside.
        py::gil_scoped_release free;
        kelvara_carve::ScanProgress progress;
        kelvara_carve::RangeFindings found;
        ok = kelvara_carve::ScanRange(*source, begin, end, progress, found, error);
        if (ok) encoded = kelvara_carve::EncodeFindings(found);
    }
    if (!ok) Raise(PyExc_MemoryError, image + ": " + error);
    return py::bytes(encoded);
}

py::dict JoinAndWrite(const std::string& image, const std::vector<std::string>& ranges, const std::string& output,
                      bool digest) {
    // A list with a single entry, since WriteCarve takes several inputs. The reference below stays
    // good because the vector does not grow.
    std::vector<kelvara_carve::CarvedInput> inputs(1);
    kelvara_carve::CarvedInput& input = inputs[0];
    input.path = image;
    input.source = Open(image);
    // Decoded one range at a time as the sieve takes them, in image order,
    // each from the file its path names, read only then and removed once
    // decoded, so that no more than one range's findings are in memory; the
    // frames kept go to a spill in the output folder.
    bool malformed = false;
    // Moves on only after a range was decoded, so a message about malformed findings names the
    // failing range, counted from 0.
    size_t at = 0;
    // Runs while the interpreter lock is released, so it works on C++ strings alone. False with no
    // failure text means that the ranges are used up; false with a text means that one failed.
    auto next = [&](kelvara_carve::RangeFindings& found, std::string& failure) {
        if (at == ranges.size()) return false;
        const std::string& path = ranges[at];
        std::ifstream in(path, std::ios::binary);
        if (!in.is_open()) {
            failure = path + ": cannot be read";
            return false;
        }
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        // The file goes as soon as its bytes are in memory, before they are decoded, so a second
        // call cannot use the same paths. The stream is closed first because Windows does not
        // remove an open file.
        std::remove(path.c_str());
        if (!kelvara_carve::DecodeFindings(bytes, found)) {
            failure = "the findings of range " + std::to_string(at) + " are not a range's findings";
            malformed = true;
            return false;
        }
        ++at;
        return true;
    };
    kelvara_carve::CarveTotals totals;
    std::string error;
    bool ok;
    {
        py::gil_scoped_release free;
        // Size and digest are filled in before the join, which receives the same record.
        // WriteCarve is skipped when the join fails.
        input.carved.size = input.source->Size();
        if (digest) input.carved.sha256 = kelvara_carve::DigestImage(*input.source);
        ok = kelvara_carve::SieveAndJoin(next, *input.source, output, input.carved, error) &&
             kelvara_carve::WriteCarve(inputs, output, KELVARA_VERSION, totals, error);
    }
    // The join reports failure as a bare false, so this flag is what tells bad findings
    // (ValueError) from other failures (OSError).
    if (malformed) Raise(PyExc_ValueError, error);
    if (!ok) Raise(PyExc_OSError, error);
    py::dict result;
    result["recordings"] = totals.recordings;
    result["frames"] = totals.frames;
    result["restored"] = totals.restored;
    result["avi_files"] = totals.aviFiles;
    result["findings"] = totals.findings;
    return result;
}

}  // namespace

void BindCarve(py::module_& module) {
    module.def("carve_plan", &Plan, py::arg("image"), py::arg("output"), py::arg("parts"), py::arg("range_bytes"),
               py::arg("force"),
               "The (begin, end) ranges an image is scanned in, once the output folder may be written.");
    module.def("carve_scan_range", &ScanRange, py::arg("image"), py::arg("begin"), py::arg("end"),
               "What the scan of one range of an image finds, as bytes.");
    module.def("carve_write", &JoinAndWrite, py::arg("image"), py::arg("ranges"), py::arg("output"),
               py::arg("digest"),
               "Joins the ranges' findings (in image order, each in the file a path names, removed once read) into "
               "recordings and writes them with the manifest; the totals.");
}

}  // namespace kelvara_python

#else

// Lets the module call BindCarve in either build; here the carve functions are simply absent from
// it.
void kelvara_python::BindCarve(pybind11::module_&) {}

#endif
