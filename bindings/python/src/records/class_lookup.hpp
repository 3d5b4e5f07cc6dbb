// How the subclassable classes are named in a dict form, and which class reads a
// form that names one: a class by its module and qualified name, found as pickle
// finds it, without running any code of the classes looked at.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <optional>
#include <string>
#include <string_view>

namespace corvane::py {

// The start of the module's class paths, and of the tags its values have in a form.
inline constexpr std::string_view module_prefix = "corvane.";

// Whether `type` is one of the module's own classes (not a Python subclass).
bool module_class(PyTypeObject* type);

// "<module>.<qualname>" of a class: "corvane.Trade", "books.FeeTrade".
std::string class_path(PyTypeObject* type);

// The __name__ of an object's class, as its text form begins ("FeeTrade").
std::string class_name(PyObject* object);

// The class that reads `form` where an `expected` is read (the instrument of a
// Trade, a Trade of a netting set): the subclass of `expected` the form names by
// module and qualified name, found as pickle finds a class (a module already
// imported, never one imported here) or among the subclasses defined; none defined
// is refused, naming it and the import to make. A name without its module (an
// earlier form) names the one subclass of that qualified name. Else `expected`,
// whose from_dict then takes or refuses the form. Only what the classes store is
// read: no code of any other class runs.
nanobind::object form_class(PyTypeObject* expected, PyObject* form);

// The module and qualified name a class stores (its own __module__ entry and its
// __qualname__), as pickle names it, read without running any code of the class;
// none for a class that stores no text there.
std::optional<nanobind::object> stored_path(PyTypeObject* type);

// Whether a form naming `written` as its class is `type`'s: its module and
// qualified name, or (as forms were written before they carried the module) its
// qualified name alone.
bool names_class(PyTypeObject* type, PyObject* written);

// Refuses a class name a form gives that is not whole text, for `reader`.
void check_class_text(const std::string& reader, PyObject* written);

}  // namespace corvane::py
