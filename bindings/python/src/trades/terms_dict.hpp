// Instruments inside other objects' dict forms (a Trade's): {"<class>": <the
// class's dict form>}, and back through that class's from_dict.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <optional>
#include <string_view>

namespace corvane::py::trades {

// {"<class>": <its dict form>} of an object of a trade class (a Python subclass
// under its trade class, its dict form naming the subclass); none for any other
// object.
std::optional<nanobind::object> tagged_instrument_dict(PyObject* instrument);

// The trade class a {"<class>": {...}} dict names by `name`; null for any other name.
PyTypeObject* trade_class_named(std::string_view name);

// Whether `instrument` is of a trade class whose notional is a face amount, above
// zero (a bond's): the Trade's notional, which replaces it, is held to the same rule.
bool notional_is_face_amount(PyObject* instrument);

// The instrument of a {"<class>": {...}} dict, built by that trade class's from_dict.
nanobind::object instrument_from_tagged_dict(PyObject* value);

// The instrument a position's dict form holds: its {"<class>": {...}} dict read, or an
// object of a trade class as it is; anything else (a text, an object with no dict
// form) is refused, as the form could not be written back.
nanobind::object instrument_of_form(PyObject* value);

}  // namespace corvane::py::trades
