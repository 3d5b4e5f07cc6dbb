// What the dict forms of the subclassable classes (Trade and the trade classes)
// carry beyond the constructor's keywords, so that an object of a Python subclass
// reads back whole or not at all:
//   "class"        for an object of a Python subclass, the class by module and
//                  qualified name ("books.FeeTrade"); a form that names a class
//                  is read by that class alone
//   "attributes"   the object's own attributes, from its __dict__ and its slots;
//                  the module's dates, periods, enumerations and indices among them
//                  as {"corvane.<Class>": <plain form>}, read back as themselves, and
//                  a user's dict of that look as {"corvane.dict": <the dict>}
// Attributes are walked as pickle walks them: a shared dict, list or tuple is
// written once and read back shared, one that holds itself holds itself again.
// A dict form refuses one that holds itself, and one nested deeper than the form's
// JSON text can be read. Pickle and deepcopy carry the same attributes through
// the object's state (__getstate__ / __setstate__), the module's objects without a
// plain form among them as themselves.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <optional>
#include <string>

namespace corvane::py {

// Whether `type` is one of the module's own classes (not a Python subclass).
bool module_class(PyTypeObject* type);

// "<module>.<qualname>" of a class: "corvane.Trade", "books.FeeTrade".
std::string class_path(PyTypeObject* type);

// The __name__ of an object's class, as its text form begins ("FeeTrade").
std::string class_name(PyObject* object);

// The object's own attributes (its __dict__ entries and its set slots), the
// module's values among them written as the dict form writes them; none when it
// has none. `for_form`: for a dict form, which refuses the module's other objects
// and a value that holds itself, naming the attribute; else the state
// `__getstate__` gives pickle and copy, which keeps both.
std::optional<nanobind::object> attribute_state(PyObject* self, bool for_form);

// The `__getstate__` and `__setstate__` entries of the classes above.
PyMethodDef getstate_def();
PyMethodDef setstate_def();

// Adds "class" (for a subclass) and "attributes" (when there are any) to `form`,
// refusing an attribute the dict form cannot hold, naming it.
void write_identity(PyObject* self, nanobind::dict& form);

// Takes "class" and "attributes" out of `fields` (a copy the caller owns): a form
// naming another class than `cls` is refused, naming both (a form that names the
// class without its module, as written before, is `cls`'s when the qualified
// name is its own). Returns the attributes to set once the object is made.
std::optional<nanobind::object> take_identity(PyObject* cls, nanobind::dict& fields);

// Sets attributes written by attribute_state on the object: slots by name, the
// others in its __dict__, the module's values read back as themselves.
// `from_form` when they come from a dict form (else from pickle or copy's state).
void restore_attributes(PyObject* made, PyObject* attributes, bool from_form = true);

// The class that reads `form` where an `expected` is read (the instrument of a
// Trade, a Trade of a netting set): the subclass of `expected` the form names by
// module and qualified name, found among the subclasses already defined (never
// imported; none defined is refused, naming it and the import to make), else
// `expected`, whose from_dict then takes or refuses the form.
nanobind::object form_class(PyTypeObject* expected, PyObject* form);

}  // namespace corvane::py
