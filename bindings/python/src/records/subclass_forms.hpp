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
// A dict form holds plain data only: attributes are walked with a memo, so that a
// shared dict, list or tuple is written once and read back shared; one that holds
// itself, one nested deeper than the form's JSON text can be read, and any value
// JSON text cannot hold (a set, an object of another library) are refused, naming
// the attribute. Pickle and copy take the attributes as they are (__getstate__ /
// __setstate__) and keep cycles and sharing by their own rules; the module's values
// pickle by their text forms wherever an attribute holds them.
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

// Sets the attributes of a dict form on the object: slots by name, the others in
// its __dict__, the module's values read back as themselves. `from_form` when they
// come from a dict form, else from the state an earlier build gave pickle and copy.
void restore_attributes(PyObject* made, PyObject* attributes, bool from_form = true);

// The class that reads `form` where an `expected` is read (the instrument of a
// Trade, a Trade of a netting set): the subclass of `expected` the form names by
// module and qualified name, found as pickle finds a class (a module already
// imported, never one imported here) or among the subclasses defined; none defined
// is refused, naming it and the import to make. A name without its module (an
// earlier form) names the one subclass of that qualified name. Else `expected`,
// whose from_dict then takes or refuses the form. Only what the classes store is
// read: no code of any other class runs.
nanobind::object form_class(PyTypeObject* expected, PyObject* form);

}  // namespace corvane::py
