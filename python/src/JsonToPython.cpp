/*
 * Turns a JSON tree into Python objects, recursing into arrays and objects; callers hold the
 * interpreter lock, since every branch hands back a Python object.
 */
#include "JsonToPython.h"

namespace kelvara_python {

namespace py = pybind11;

py::object ToPython(const nlohmann::ordered_json& value) {
    using Type = nlohmann::ordered_json::value_t;
    switch (value.type()) {
        case Type::null: return py::none();
        case Type::boolean: return py::bool_(value.get<bool>());
        case Type::number_integer: return py::int_(value.get<int64_t>());
        // Read apart from the signed case so that a number above the int64_t range stays positive:
        // 2^63 read as int64_t would come out negative.
        case Type::number_unsigned: return py::int_(value.get<uint64_t>());
        case Type::number_float: return py::float_(value.get<double>());
        case Type::string: return py::str(value.get_ref<const std::string&>());
        case Type::array: {
            py::list list;
            for (const auto& item : value) list.append(ToPython(item));
            return std::move(list);
        }
        case Type::object: {
            py::dict dict;
            for (auto it = value.begin(); it != value.end(); ++it) dict[py::str(it.key())] = ToPython(it.value());
            return std::move(dict);
        }
        // Neither kind has a twin here; both leave the switch and become None.
        case Type::binary:
        case Type::discarded: break;
    }
    return py::none();
}

}  // namespace kelvara_python
