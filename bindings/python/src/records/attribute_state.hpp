// The own attributes of an object of a subclassable class (Trade and the trade
// classes), from its __dict__ and its slots: as pickle and copy take them
// (__getstate__ / __setstate__), keeping cycles and sharing by their own rules, and
// as they are set again on an object made from a dict form. The module's values
// pickle by their text forms wherever an attribute holds them.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

namespace corvane::py {

// The `__getstate__` and `__setstate__` entries of the classes above.
PyMethodDef getstate_def();
PyMethodDef setstate_def();

// The object's attributes as one dict: the __dict__ entries, then the set slots.
nanobind::dict merged_attributes(PyObject* self);

// Sets the attributes of a dict form on the object: slots by name, the others in
// its __dict__, the module's values read back as themselves. `from_form` when they
// come from a dict form, else from the state an earlier build gave pickle and copy.
void restore_attributes(PyObject* made, PyObject* attributes, bool from_form = true);

}  // namespace corvane::py
