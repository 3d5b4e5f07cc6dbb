// Texts of the subclass forms: a text taken whole, and an interned key to look up by.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <optional>
#include <string>

namespace corvane::py {

// The UTF-8 text of a str, with its length; none (the error cleared) for a text that
// holds a lone surrogate.
std::optional<std::string> whole_utf8(PyObject* text);

// An interned str holding `text`.
nanobind::object interned_text(const char* text);

}  // namespace corvane::py
