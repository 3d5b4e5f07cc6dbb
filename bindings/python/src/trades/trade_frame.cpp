#include "trades/trade_frame.hpp"

#include "records/loading.hpp"

namespace nb = nanobind;

namespace corvane::py::trades {

namespace {

[[noreturn]] void raise_not_dict(PyObject* value) {
    raise_error(PyExc_TypeError, "'" + type_name(value) + "' object is not an instance of 'dict'");
}

// cls(**fields); the constructor's exception passes unchanged.
nb::object call_with_keywords(PyObject* cls, PyObject* fields) {
    nb::object empty = nb::steal(PyTuple_New(0));
    if (!empty.is_valid()) throw_pending();
    PyObject* result = PyObject_Call(cls, empty.ptr(), fields);
    if (result == nullptr) throw_pending();
    return nb::steal(result);
}

}  // namespace

nb::object python_from_json(const json::Value& value) {
    switch (value.kind()) {
        case json::Value::Kind::Null:
            return nb::none();
        case json::Value::Kind::Bool:
            return nb::bool_(value.as_bool());
        case json::Value::Kind::Number: {
            const json::Number& number = value.as_number();
            PyObject* result = nullptr;
            switch (number.kind) {
                case json::Number::Kind::Unsigned:
                    result = PyLong_FromUnsignedLongLong(number.unsigned_value);
                    break;
                case json::Number::Kind::Signed:
                    result = PyLong_FromLongLong(number.signed_value);
                    break;
                case json::Number::Kind::Float:
                    result = PyFloat_FromDouble(number.float_value);
                    break;
            }
            if (result == nullptr) throw_pending();
            return nb::steal(result);
        }
        case json::Value::Kind::String:
            return text_object(value.as_string());
        case json::Value::Kind::Array: {
            nb::list list;
            for (const json::Value& item : value.as_array()) list.append(python_from_json(item));
            return nb::object(std::move(list));
        }
        case json::Value::Kind::Object: {
            nb::dict dict;
            for (const json::Member& member : value.as_object())
                dict[text_object(member.key)] = python_from_json(member.value);
            return nb::object(std::move(dict));
        }
    }
    return nb::none();
}

PyObject* from_dict_body(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                         const char* full_name) {
    return guarded_object([&] {
        const Signature<1> signature{full_name, {{{"obj"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        if (!PyDict_Check(bound[0])) {
            try {
                raise_not_dict(bound[0]);
            } catch (const PythonErrorSet&) {
                add_argument_note("obj");
                throw;
            }
        }
        return call_with_keywords(cls, bound[0]);
    });
}

PyObject* from_json_body(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                         const char* full_name) {
    return guarded_object([&] {
        const Signature<1> signature{full_name, {{{"path"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        const std::string path = path_argument(bound[0], "path");
        const std::string text = read_json_file_text(path, "product");
        nb::object fields;
        {
            RecordResult<json::Value> document = json::parse_json_value_json_document(text);
            if (!document) raise_invalid_in_file("product", path, document.error());
            fields = python_from_json(document.value());
        }
        if (!PyDict_Check(fields.ptr())) raise_not_dict(fields.ptr());
        return call_with_keywords(cls, fields.ptr());
    });
}

}  // namespace corvane::py::trades
