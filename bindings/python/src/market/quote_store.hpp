// The QuoteStore class: an immutable store of market quotes with a reference
// date, loaded from a dict or a JSON file ("quotes"); no constructor.
#pragma once

#include <Python.h>

namespace corvane::py {

PyTypeObject* quote_store_type();

}  // namespace corvane::py
