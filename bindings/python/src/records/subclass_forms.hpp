// What the dict forms of the subclassable classes (Trade and the trade classes)
// carry beyond the constructor's keywords, so that an object of a Python subclass
// reads back whole or not at all:
//   "class"        for an object of a Python subclass, the class by module and
//                  qualified name ("books.FeeTrade"); a form that names a class
//                  is read by that class alone (records/class_lookup.hpp)
//   "attributes"   the object's own attributes, from its __dict__ and its slots, as
//                  plain data (records/attribute_walk.hpp), set again on the object
//                  read (records/attribute_state.hpp)
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <optional>

namespace corvane::py {

// Adds "class" (for a subclass) and "attributes" (when there are any) to `form`,
// refusing an attribute the dict form cannot hold, naming it.
void write_identity(PyObject* self, nanobind::dict& form);

// Takes "class" and "attributes" out of `fields` (a copy the caller owns): a form
// naming another class than `cls` is refused, naming both (a form that names the
// class without its module, as written before, is `cls`'s when the qualified
// name is its own). Returns the attributes to set once the object is made.
std::optional<nanobind::object> take_identity(PyObject* cls, nanobind::dict& fields);

}  // namespace corvane::py
