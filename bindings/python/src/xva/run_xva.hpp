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
    "run_xva($self, config, netting_sets, *, progress=None)\n--\n\n"
    "Runs the XVA engine. It returns an `XvaResult`.\n\n"
    "`config` is an `XvaConfig` (models, paths, seed, frequency); `netting_sets` is a\n"
    "list of `NettingSet`, each carrying its client's `CsaTerms` (collateral treatment\n"
    "and credit/funding parameters).\n\n"
    "The result holds `xva_values` (a CVA and an FVA row per netting set, both charges:\n"
    "positive for a cost), `exposures` (one `ExposureProfile` per netting set) and\n"
    "`sensitivities` (the derivatives of the total CVA + FVA). Every amount is in the\n"
    "CSA `collateral_currency` of its netting set, which is the context's CSA currency.\n\n"
    "Refused with `CorvaneError` before any path runs, naming the netting set and, for\n"
    "a trade, the trade: two netting sets of one name; a CSA other than the context's\n"
    "`csa_policy`; a trade that a Python pricer registered on this context values, by\n"
    "its class or its instrument's (the run values the instrument's own flows and would\n"
    "leave the pricer out: value that trade with `evaluate`); a curve or an index the\n"
    "trades read without a model in `config`; a fixing the trades need and the context\n"
    "lacks; a netting set too large for the workers' memory.\n\n"
    "The run releases the interpreter lock while it computes: other Python threads keep\n"
    "running, and Ctrl-C stops it within a fraction of a second. `progress`, when given,\n"
    "is called on the calling thread a few times a second as progress(done, total), in\n"
    "trade-paths: each trade counts one as it is converted and one per path as its\n"
    "netting set's paths run (a netting set without trades counts as one trade), so\n"
    "that the count moves with the time taken; done ends equal to total. An exception\n"
    "it raises stops the run and is raised here.";

}  // namespace corvane::py
