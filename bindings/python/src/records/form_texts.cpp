/*
 * Wraps two CPython str calls so that a failed one leaves either a cleared error or a C++
 * exception, never a null result.
 */
#include "records/form_texts.hpp"

#include "kit/errors.hpp"

namespace nb = nanobind;

namespace corvane::py {

bool is_whole_text(PyObject* text) {
    if (PyUnicode_AsUTF8AndSize(text, nullptr) != nullptr) return true;
    PyErr_Clear();
    return false;
}

nb::object interned_text(const char* text) {
    nb::object made = nb::steal(PyUnicode_InternFromString(text));
    if (!made.is_valid()) throw_pending();
    return made;
}

}  // namespace corvane::py
