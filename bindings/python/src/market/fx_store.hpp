// The FxStore class: FX spot rates (1 base = rate quote), built empty and filled
// with add, or loaded from a list of rate records or a JSON array ("fx rates").
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include "quotes/fx_store.hpp"

namespace corvane::py {

PyTypeObject* fx_store_type();

// A copy of the store held by an FxStore object (precondition: an instance).
FxStore fx_store_value(PyObject* value);

// A new object of the class holding `store`.
nanobind::object create_fx_store(FxStore store);

}  // namespace corvane::py
