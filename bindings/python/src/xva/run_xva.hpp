// PricingContext.run_xva: converts every netting set's trades into cashflow claims
// (all of them, and the names checked for duplicates, before anything is
// simulated), builds the XVA engine from the context's built environment and runs
// it; the result's sensitivities come sorted by parameter name.
#pragma once

#include <Python.h>

namespace corvane::py {

// The method entry (METH_FASTCALL | METH_KEYWORDS) and its doc string.
PyObject* context_run_xva(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

inline constexpr const char* run_xva_doc =
    "run_xva($self, config, netting_sets)\n--\n\n"
    "Runs the XVA engine.\n\n"
    "`config` is an `XvaConfig` (models, paths, seed, frequency); `netting_sets` is a\n"
    "list of `NettingSet`, each carrying its client's `CsaTerms` (collateral treatment\n"
    "and credit/funding parameters).";

}  // namespace corvane::py
