// PricingContext.evaluate_script: Monte Carlo valuation of a scripted product on
// the context's bootstrapped curves, with one LGM rate model per curve that a
// pricer configuration, a simulation configuration or the product itself assigns
// a Hull-White or LGM model to (later sources winning).
#pragma once

#include <Python.h>

namespace corvane::py {

// The method entry (METH_FASTCALL | METH_KEYWORDS) and its doc string.
PyObject* context_evaluate_script(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
inline constexpr const char* evaluate_script_doc =
    "evaluate_script($self, script, n_paths=1000, seed=42)\n--\n\n"
    "Evaluates dated payoff code with native LGM models and bootstrapped context curves.";

}  // namespace corvane::py
