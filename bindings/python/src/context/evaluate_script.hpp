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
    "evaluate_script($self, script, n_paths=1000, seed=42, *, progress=None)\n--\n\n"
    "Evaluates dated payoff code with native LGM models and bootstrapped context curves.\n\n"
    "n_paths is an integer from 1 to 2**32 and seed one from 0 to 2**64 - 1: another integer raises\n"
    "ValueError naming the argument, a value that is no integer TypeError (a bool is no path\n"
    "count; the seed reads it as 0 or 1).\n\n"
    "Bounds of the script, each refused with CorvaneError naming it: an array holds at most\n"
    "2**22 elements (nested arrays counted in full) and nests at most 64 deep; the arrays of one path\n"
    "hold at most 2**23 elements at once and go through at most 2**26 in all; one path runs at most\n"
    "2**24 loop iterations.\n\n"
    "Means need no sensitivities: the valuation records nothing on the thread's tape, inside a\n"
    "`with` block or not, and returns the same figures whatever the thread ran before.\n\n"
    "The paths run with the interpreter lock released: other Python threads keep running, and\n"
    "Ctrl-C interrupts the call between paths and inside long loops within a fraction of a\n"
    "second. `progress`, when given, is called on the calling thread a few times a second as\n"
    "progress(done, total), in paths, ending with done equal to total; an exception it raises\n"
    "stops the valuation and is raised here.";

}  // namespace corvane::py
