// The module's classes in registration order. A class appears in the module (and
// in __all__) once its entry names its lazy type holder; entries without one are
// classes not built yet and are skipped.
#pragma once

#include <Python.h>

#include <span>

namespace corvane::py {

struct ClassEntry {
    const char* name;
    PyTypeObject* (*type_object)();
};

std::span<const ClassEntry> registered_classes();

// The module body: adds every built class in table order, then CorvaneError,
// each name appended to the module's __all__. Stops at the first failure.
void init_module(PyObject* module);

}  // namespace corvane::py
