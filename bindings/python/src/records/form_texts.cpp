#include "records/form_texts.hpp"

#include "kit/errors.hpp"

namespace nb = nanobind;

namespace corvane::py {

std::optional<std::string> whole_utf8(PyObject* text) {
    Py_ssize_t size = 0;
    const char* chars = PyUnicode_AsUTF8AndSize(text, &size);
    if (chars == nullptr) {
        PyErr_Clear();
        return std::nullopt;
    }
    return std::string(chars, static_cast<std::size_t>(size));
}

nb::object interned_text(const char* text) {
    nb::object made = nb::steal(PyUnicode_InternFromString(text));
    if (!made.is_valid()) throw_pending();
    return made;
}

}  // namespace corvane::py
