// Texts of the subclass forms: a text taken whole, and an interned key to look up by.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

namespace corvane::py {

// Whether a str is whole UTF-8 text: false (the error cleared) for a text that holds
// a lone surrogate.
bool is_whole_text(PyObject* text);

// An interned str holding `text`.
nanobind::object interned_text(const char* text);

}  // namespace corvane::py
