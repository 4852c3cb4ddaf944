// The package's file functions over the tool's model: a file's summary and
// its frame rows.
#pragma once

#include <functional>
#include <optional>

#include <pybind11/pybind11.h>

#include "Recording.h"
#include "ToolBridge.h"

namespace kelvara_python {

// The reading options from the package's arguments, refused in the tool's
// words (ValueError, TypeError for a value of the wrong type).
kelvara_tool::RecordingOptions OptionsOf(const pybind11::handle& chunk, bool startCode, const pybind11::handle& variant,
                                         bool keyFramesOnly, std::optional<int32_t> channel);
// The jump threshold, as the tool's --jump takes it.
double JumpOf(const pybind11::handle& jump);

// Runs `read` without the interpreter lock and hands the rows it gives to
// `emit` in lists of up to `batch`, taking the lock only for that.
using RowSink = std::function<void(Json&& row)>;
void EmitRowsUnlocked(const pybind11::function& emit, size_t batch,
                      const std::function<void(const RowSink& row)>& read);

void BindToolFunctions(pybind11::module_& module);

}  // namespace kelvara_python
