// The QuoteStore class: an immutable store of market quotes with a reference
// date, loaded from a dict or a JSON file ("quotes"); no constructor.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include "quotes/quote_store.hpp"

namespace corvane::py {

PyTypeObject* quote_store_type();

// A copy of the store held by a QuoteStore object (precondition: an instance).
QuoteStore quote_store_value(PyObject* value);

// A new object of the class holding `store`.
nanobind::object create_quote_store(QuoteStore store);

}  // namespace corvane::py
