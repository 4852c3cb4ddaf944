// The package's file functions over the tool's model: a file's summary and
// its frame rows.
#pragma once

#include <pybind11/pybind11.h>

namespace kelvara_python {

void BindToolFunctions(pybind11::module_& module);

}  // namespace kelvara_python
