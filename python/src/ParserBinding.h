// `Parser` and `Frame`: the library's handle and records, as the public
// header gives them.
#pragma once

#include <pybind11/pybind11.h>

namespace kelvara_python {

void BindParser(pybind11::module_& module);

}  // namespace kelvara_python
