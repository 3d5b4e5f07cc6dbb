// The strike argument converter: a number (anything Python converts to a float)
// is an absolute strike, "ATM" in any letter case the at-the-money strike, and a
// dict the tagged record form ({"Relative": 0.01}). Refusals are CorvaneError:
// "invalid strike: <reader error>" for a dict that is no strike, else "invalid
// strike: expected a float, 'ATM', or native tagged dict, got <type name>".
#pragma once

#include <Python.h>

#include "quotes/strike.hpp"

namespace corvane::py {

Strike strike_from_py(PyObject* value);

}  // namespace corvane::py
