// The package's functions over several inputs read as one: a joined set's
// summary and its rows.
#pragma once

#include <pybind11/pybind11.h>

namespace kelvara_python {

void BindSetFunctions(pybind11::module_& module);

}  // namespace kelvara_python
