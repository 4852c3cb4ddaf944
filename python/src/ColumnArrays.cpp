/*
 * Hands gathered table columns to Python as a list of tuples. The numbers, flags and text codes
 * become numpy arrays over the very memory they were gathered in, each array taking over its
 * buffer, while the distinct texts are copied into a Python list.
 */
#include "ColumnArrays.h"

#include <cstdlib>

#include <pybind11/numpy.h>

namespace kelvara_python {

namespace py = pybind11;

namespace {

// A one-dimensional array over the first `rows` values of the gathered
// column, whose memory the array now owns and frees with itself.
template <typename T>
py::array Adopt(GrowingArray<T>& values, size_t rows, const py::dtype& type) {
    // After the release the column no longer owns the buffer. Passing the capsule as the array's
    // base keeps pybind11 from copying the data, and frees the buffer when the last array or view
    // on it is gone.
    T* data = values.Release(rows);
    py::capsule owner(data, [](void* memory) { std::free(memory); });
    return py::array(type, {static_cast<py::ssize_t>(rows)}, {static_cast<py::ssize_t>(sizeof(T))}, data, owner);
}

// Keeps the order of the texts, since a code is a position in this list.
py::list Texts(const std::deque<std::string>& texts) {
    py::list list;
    for (const std::string& text : texts) list.append(py::str(text));
    return list;
}

}  // namespace

py::list ColumnArrays(FrameColumns& columns) {
    py::list arrays;
    const size_t rows = columns.Rows();
    for (FrameColumn* column : columns.SetColumns()) {
        switch (column->type) {
            case ColumnType::Integer:
                arrays.append(py::make_tuple(column->name, "integer",
                                             Adopt(column->integers, rows, py::dtype::of<int64_t>()),
                                             Adopt(column->missing, rows, py::dtype("bool"))));
                break;
            case ColumnType::Boolean:
                arrays.append(py::make_tuple(column->name, "boolean",
                                             Adopt(column->booleans, rows, py::dtype("bool")),
                                             Adopt(column->missing, rows, py::dtype("bool"))));
                break;
            // No missing array here: code -1 already marks a row without a text.
            case ColumnType::Text:
                arrays.append(py::make_tuple(column->name, "text",
                                             Adopt(column->codes, rows, py::dtype::of<int32_t>()),
                                             Texts(column->texts)));
                break;
        }
    }
    return arrays;
}

}  // namespace kelvara_python
