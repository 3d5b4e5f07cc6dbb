// Pickling of the value objects through their dict forms: an object reduces to
// `operator.methodcaller("from_dict", form)` applied to its class, so that pickle,
// copy and process pools rebuild it with the same reader as a dict or a JSON file
// and nothing needs a conversion of its own. A Python subclass comes back as that
// subclass, with its instance attributes.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include "kit/entry.hpp"

namespace corvane::py {

nanobind::object reduce_through_from_dict(PyObject* self, nanobind::object form);

// The dict form of a class whose own `to_dict` writes what its `from_dict` reads.
nanobind::object own_dict_form(PyObject* self);

// The `__reduce__` entry of a class whose dict form `Form(self)` writes.
template <nanobind::object (*Form)(PyObject*)>
PyObject* reduce_entry(PyObject* self, PyObject*) {
    return guarded_object([&] { return reduce_through_from_dict(self, Form(self)); });
}

// The `__reduce__` entry of a value with a text form its class's `parse` reads back
// (dates, periods, enumerations, indices): `cls.parse(str(self))`, so that pickle
// and copy carry it wherever it is held (a list, a set, an object array).
PyMethodDef text_reduce_def();

template <nanobind::object (*Form)(PyObject*)>
PyMethodDef reduce_def() {
    return {"__reduce__", &reduce_entry<Form>, METH_NOARGS,
            "__reduce__($self, /)\n--\n\nPickles the object through its dict form."};
}

}  // namespace corvane::py
