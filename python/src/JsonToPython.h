// The tool's JSON values as Python objects: objects become dicts (in the
// tool's key order), arrays lists, and numbers, strings, booleans and null
// their Python twins.
#pragma once

#include <pybind11/pybind11.h>
#include <nlohmann/json.hpp>

namespace kelvara_python {

pybind11::object ToPython(const nlohmann::ordered_json& value);

}  // namespace kelvara_python
