// The extension module behind the Python package `kelvara`.
#include <pybind11/pybind11.h>

#include "CarveBinding.h"
#include "ParserBinding.h"
#include "SetBinding.h"
#include "ToolBinding.h"

// Fills the module in four steps; the exception translator that BindToolFunctions registers also
// turns the failures of the set functions into Python exceptions.
PYBIND11_MODULE(_kelvara, module) {
    module.doc() = "The library's handle and records, and the tool's model of a recording.";
    kelvara_python::BindParser(module);
    kelvara_python::BindToolFunctions(module);
    kelvara_python::BindSetFunctions(module);
    kelvara_python::BindCarve(module);
}
