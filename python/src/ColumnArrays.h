// The gathered columns of a table handed to Python as numpy arrays that own
// the gathered memory, without copying it.
#pragma once

#include <pybind11/pybind11.h>

#include "FrameColumns.h"

namespace kelvara_python {

// A list of (name, type, values, extra) for every column that some row sets,
// in table order: type "integer" (int64 values, extra a bool array that is
// true where a row has none), "boolean" (bool values, extra the same), or
// "text" (int32 codes, -1 where a row has none, extra the list of distinct
// texts that the codes index). The columns are emptied.
pybind11::list ColumnArrays(FrameColumns& columns);

}  // namespace kelvara_python
