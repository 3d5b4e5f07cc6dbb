// Small pieces shared by the record-backed classes (stores, scenario,
// configurations, zero-rate curves).
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>


namespace corvane::py {

using FastcallEntry = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

inline PyCFunction as_method(FastcallEntry entry) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry));
}

inline constexpr int fastcall_method = METH_FASTCALL | METH_KEYWORDS;
inline constexpr int fastcall_static = METH_FASTCALL | METH_KEYWORDS | METH_STATIC;

}  // namespace corvane::py
