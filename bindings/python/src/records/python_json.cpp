#include "records/python_json.hpp"

#include <nanobind/nanobind.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/errors/record_messages.hpp"
#include "foundation/json/json_reader.hpp"
#include "kit/args.hpp"
#include "kit/errors.hpp"
#include "records/python_source.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

// The containers being converted, innermost last: their number is the depth, and
// one that contains itself is refused. `place` holds the keys and indices down to
// the value being converted, so that a refusal names its field as the record
// readers name it.
struct OpenContainers {
    std::vector<PyObject*> containers;
    std::vector<std::string> place;
};

RecordResult<json::Value> convert(PyObject* value, OpenContainers& open);

RecordResult<std::string> text_of(PyObject* text) {
    Py_ssize_t length = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text, &length);
    if (data == nullptr) return python_exception_error();
    return std::string(data, static_cast<std::size_t>(length));
}

RecordResult<json::Value> integer(PyObject* value) {
    int overflow = 0;
    const long long signed_value = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (signed_value == -1 && PyErr_Occurred()) return python_exception_error();
    if (overflow == 0) {
        if (signed_value >= 0) return json::Value(json::Number::from_unsigned(static_cast<std::uint64_t>(signed_value)));
        return json::Value(json::Number::from_signed(signed_value));
    }
    if (overflow > 0) {
        const unsigned long long unsigned_value = PyLong_AsUnsignedLongLong(value);
        if (!(unsigned_value == static_cast<unsigned long long>(-1) && PyErr_Occurred()))
            return json::Value(json::Number::from_unsigned(unsigned_value));
        PyErr_Clear();
    }
    // Integers up to 128 bits are numbers JSON cannot hold here; beyond that the
    // conversion itself overflows.
    const std::size_t bits = _PyLong_NumBits(value);
    if (bits == static_cast<std::size_t>(-1)) return python_exception_error();
    if (bits <= 128) return RecordError{"JSON number out of range"};
    return RecordError{"OverflowError: int too big to convert"};
}

// A number of another library (numpy's scalars, Decimal), read as the record
// readers read one from Python: a truth value as a bool, an integer (`__index__`)
// as an integer, anything else with `__float__` as a float. None for any other
// value; a container is never taken for a number.
std::optional<RecordResult<json::Value>> number_like(PyObject* value) {
    if (is_truth_value(value)) return RecordResult<json::Value>(json::Value(PyObject_IsTrue(value) == 1));
    if (PySequence_Check(value)) return std::nullopt;
    if (PyIndex_Check(value)) {
        nb::object index = nb::steal(PyNumber_Index(value));
        if (!index.is_valid()) return RecordResult<json::Value>(python_exception_error());
        return integer(index.ptr());
    }
    PyNumberMethods* number = Py_TYPE(value)->tp_as_number;
    if (number == nullptr || number->nb_float == nullptr) return std::nullopt;
    const double converted = PyFloat_AsDouble(value);
    if (converted == -1.0 && PyErr_Occurred()) return RecordResult<json::Value>(python_exception_error());
    return RecordResult<json::Value>(json::Value(json::Number::from_float(converted)));
}

RecordResult<json::Value> array_from_sequence(PyObject* sequence, OpenContainers& open) {
    const Py_ssize_t length = PyObject_Size(sequence);
    if (length < 0) return python_exception_error();
    json::Value::Array elements;
    for (Py_ssize_t i = 0; i < length; ++i) {
        nb::object item = nb::steal(PySequence_GetItem(sequence, i));
        if (!item.is_valid()) return python_exception_error();
        open.place.push_back("[" + std::to_string(i) + "]");
        elements.push_back(CORVANE_TRY(convert(item.ptr(), open)));
        open.place.pop_back();
    }
    return json::Value(std::move(elements));
}

RecordResult<json::Value> array_from_iteration(PyObject* iterable, OpenContainers& open) {
    nb::object iterator = nb::steal(PyObject_GetIter(iterable));
    if (!iterator.is_valid()) return python_exception_error();
    json::Value::Array elements;
    while (true) {
        nb::object item = nb::steal(PyIter_Next(iterator.ptr()));
        if (!item.is_valid()) {
            if (PyErr_Occurred()) return python_exception_error();
            break;
        }
        open.place.push_back("[" + std::to_string(elements.size()) + "]");
        elements.push_back(CORVANE_TRY(convert(item.ptr(), open)));
        open.place.pop_back();
    }
    return json::Value(std::move(elements));
}

RecordResult<json::Value> object_from_lists(PyObject* keys, PyObject* values, Py_ssize_t count, OpenContainers& open) {
    std::vector<json::Member> members;
    for (Py_ssize_t i = 0; i < count; ++i) {
        nb::object key = nb::steal(PySequence_GetItem(keys, i));
        if (!key.is_valid()) return python_exception_error();
        if (!PyUnicode_Check(key.ptr())) return RecordError{unexpected_type(key.ptr(), "str")};
        std::string name = CORVANE_TRY(text_of(key.ptr()));
        nb::object item;
        if (PyDict_Check(values) && !PyList_Check(values)) {
            PyObject* found = PyDict_GetItemWithError(values, key.ptr());
            if (found == nullptr) {
                if (!PyErr_Occurred()) PyErr_SetObject(PyExc_KeyError, key.ptr());
                return python_exception_error();
            }
            item = nb::borrow(found);
        } else {
            item = nb::steal(PySequence_GetItem(values, i));
            if (!item.is_valid()) return python_exception_error();
        }
        open.place.push_back(readable_text(name));
        json::Value converted = CORVANE_TRY(convert(item.ptr(), open));
        open.place.pop_back();
        members.push_back({std::move(name), std::move(converted)});
    }
    return json::Value::object(std::move(members));
}

RecordResult<json::Value> object_from_mapping(PyObject* mapping, OpenContainers& open) {
    nb::object keys = nb::steal(PyMapping_Keys(mapping));
    if (!keys.is_valid()) return python_exception_error();
    nb::object values = nb::steal(PyMapping_Values(mapping));
    if (!values.is_valid()) return python_exception_error();
    const Py_ssize_t count = PyMapping_Size(mapping);
    if (count < 0) return python_exception_error();
    return object_from_lists(keys.ptr(), values.ptr(), count, open);
}

// A dataclass instance: its field names, values from its __dict__; none when the
// object is no dataclass instance.
RecordResult<std::optional<json::Value>> object_from_dataclass(PyObject* value, OpenContainers& open) {
    nb::object fields = nb::steal(PyObject_GetAttrString(value, "__dataclass_fields__"));
    if (!fields.is_valid()) {
        PyErr_Clear();
        return std::optional<json::Value>{};
    }
    if (!PyDict_Check(fields.ptr())) return RecordError{unexpected_type(fields.ptr(), "dict")};
    nb::object names = nb::steal(PyDict_Keys(fields.ptr()));
    if (!names.is_valid()) return python_exception_error();
    nb::object dict = nb::steal(PyObject_GetAttrString(value, "__dict__"));
    if (!dict.is_valid()) return python_exception_error();
    if (!PyDict_Check(dict.ptr())) return RecordError{unexpected_type(dict.ptr(), "dict")};
    return std::optional<json::Value>{
        CORVANE_TRY(object_from_lists(names.ptr(), dict.ptr(), PyList_GET_SIZE(names.ptr()), open))};
}

// Converts a container with `convert_container` while it is open.
template <class Convert>
RecordResult<json::Value> inside(PyObject* container, OpenContainers& open, Convert convert_container) {
    for (PyObject* outer : open.containers)
        if (outer == container) raise_error(PyExc_ValueError, "cyclic value");
    // Containers nest no deeper than the JSON reader allows (the 128th open one
    // fails); deeper data would otherwise recurse until the native stack runs out.
    if (open.containers.size() >= static_cast<std::size_t>(json::Reader::max_open_containers))
        return RecordError{"recursion limit exceeded"};
    open.containers.push_back(container);
    RecordResult<json::Value> result = convert_container();
    open.containers.pop_back();
    return result;
}

RecordResult<json::Value> convert(PyObject* value, OpenContainers& open) {
    if (value == Py_None) return json::Value();
    if (PyBool_Check(value)) return json::Value(value == Py_True);
    if (PyLong_Check(value)) return integer(value);
    if (PyUnicode_Check(value)) return json::Value(CORVANE_TRY(text_of(value)));
    if (PyList_Check(value) || PyTuple_Check(value))
        return inside(value, open, [&] { return array_from_sequence(value, open); });
    if (PyDict_Check(value)) return inside(value, open, [&] { return object_from_mapping(value, open); });
    if (PyBytes_Check(value)) return RecordError{records::invalid_type("byte array", "any valid JSON value")};
    if (PyByteArray_Check(value)) return RecordError{unexpected_type(value, "bytes")};
    if (PyFloat_Check(value)) {
        const double number = PyFloat_AsDouble(value);
        if (number == -1.0 && PyErr_Occurred()) return python_exception_error();
        // A NaN or an infinity stays a number, so that a record's own check names
        // the field that holds it (as when the record is read from the dict itself).
        return json::Value(json::Number::from_float(number));
    }
    if (std::optional<RecordResult<json::Value>> number = number_like(value)) return std::move(*number);
    if (PyAnySet_Check(value)) return inside(value, open, [&] { return array_from_iteration(value, open); });
    if (is_sequence(value)) return inside(value, open, [&] { return array_from_sequence(value, open); });
    if (is_mapping(value)) return inside(value, open, [&] { return object_from_mapping(value, open); });
    // A dataclass instance (none for any other object) is a container too.
    std::optional<json::Value> object;
    const RecordResult<json::Value> read = inside(value, open, [&]() -> RecordResult<json::Value> {
        object = CORVANE_TRY(object_from_dataclass(value, open));
        return json::Value();
    });
    if (!read) return read;
    if (object) return std::move(*object);
    PyObject* name = PyType_GetQualName(Py_TYPE(value));
    std::string type = "unknown";
    if (name != nullptr) {
        const char* text = PyUnicode_AsUTF8(name);
        if (text != nullptr) type = text;
        Py_DECREF(name);
    }
    PyErr_Clear();
    return RecordError{"unsupported type " + type};
}

}  // namespace

RecordResult<json::Value> read_json_value_from_python(PyObject* value) {
    OpenContainers open;
    RecordResult<json::Value> converted = convert(value, open);
    if (converted || open.place.empty()) return converted;
    RecordError refused = std::move(converted).error();
    std::string path;
    for (const std::string& step : open.place) path += (path.empty() || step[0] == '[' ? "" : ".") + step;
    refused.message += " (field `" + readable_text(path) + "`)";  // a deep path cut as a long text is
    return refused;
}

}  // namespace corvane::py
