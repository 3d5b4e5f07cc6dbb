// The FixingStore class: historical fixings per market index and date, built
// empty and filled with add, or loaded from a dict or a JSON file ("fixings").
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include "fixings/fixing_store.hpp"

namespace corvane::py {

PyTypeObject* fixing_store_type();

// A copy of the store held by a FixingStore object (precondition: an instance).
FixingStore fixing_store_value(PyObject* value);

// A new object of the class holding `store`.
nanobind::object create_fixing_store(FixingStore store);

}  // namespace corvane::py
