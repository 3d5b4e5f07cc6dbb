#include "trades/trade_place.hpp"

#include "kit/args.hpp"
#include "kit/errors.hpp"

namespace corvane::py::trades {

std::string trade_place(std::string_view class_name, std::string_view identifier) {
    return std::string(class_name) + " '" + std::string(identifier) + "'";
}

std::string trade_place(PyTypeObject* cls, PyObject* identifier) {
    Py_ssize_t size = 0;
    const char* text =
        identifier != nullptr && PyUnicode_Check(identifier) ? PyUnicode_AsUTF8AndSize(identifier, &size) : nullptr;
    if (text == nullptr) PyErr_Clear();  // a text that is no UTF-8 is shown as none
    const std::string name = name_of_type(cls);
    return text != nullptr ? trade_place(name, std::string_view(text, static_cast<std::size_t>(size))) : name;
}

std::string readable_trade_place(PyTypeObject* cls, PyObject* identifier) {
    const std::string name = name_of_type(cls);
    return identifier != nullptr && PyUnicode_Check(identifier) ? trade_place(name, readable_text(identifier)) : name;
}

}  // namespace corvane::py::trades
