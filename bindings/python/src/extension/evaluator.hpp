// Evaluator: a standalone dispatcher over a Python pricer registry. It values a
// trade only with the pricer registered for its class, against any market-data
// provider the caller passes. Final, bound to the creating thread.
#pragma once

#include <Python.h>

namespace corvane::py {

PyTypeObject* evaluator_type();

}  // namespace corvane::py
