// Class checks of arguments: whether an object is an instance of one of the
// module's classes (or of a Python subclass), and the TypeError that refuses it:
// "'dict' object is not an instance of 'FixingStore'", or "'None' is not an
// instance of 'QuoteStore'".
#pragma once

#include <Python.h>

namespace corvane::py {

inline bool is_instance(PyObject* object, PyTypeObject* type) {
    return Py_TYPE(object) == type || PyType_IsSubtype(Py_TYPE(object), type);
}

// Sets the refusal for `object` (the check has failed) and throws PythonErrorSet.
[[noreturn]] void raise_not_instance(PyObject* object, PyTypeObject* type);

// The same with the note "while processing '<parameter>'".
[[noreturn]] void raise_not_instance(PyObject* object, PyTypeObject* type, const char* parameter);

// Checks and refuses in one step.
inline void require_instance(PyObject* object, PyTypeObject* type, const char* parameter) {
    if (!is_instance(object, type)) raise_not_instance(object, type, parameter);
}

}  // namespace corvane::py
