// The classes around an XVA run: NettingSet (one client's Trade objects under its
// CSA terms), XvaConfig (the engine configuration), XvaResult (what a run returns)
// and ExposureProfile (one netting set's EPE / ENE / EE by date). None is bound to
// a thread; only NettingSet has a constructor.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xva/cashflow_claim.hpp"
#include "xva/exposure_profile.hpp"
#include "xva/netting_set.hpp"
#include "xva/xva_config.hpp"
#include "xva/xva_results.hpp"

namespace corvane::py {

PyTypeObject* netting_set_type();
PyTypeObject* xva_config_type();
PyTypeObject* xva_result_type();
PyTypeObject* exposure_profile_type();

// The claims of one Trade of a netting set: the first of Swap, CrossCurrencySwap,
// BasisSwap, FixFloatCrossCurrencySwap, FixedRateBond, FloatingRateNote and
// FixedRateDeposit that the instrument is converts it; any other instrument is
// refused with CorvaneError "unsupported instrument type in netting set", followed
// by the trade's instrument and the seven classes a set takes. The claims are kept
// with the instrument object and shared. The caller has checked that `trade` is a
// Trade; a Trade used from another thread or mutably borrowed is an internal fault.
std::shared_ptr<const std::vector<CashflowClaim>> netting_set_trade_claims(PyObject* trade);

// The place of a refusal inside a book, which leads its message: "Netting set
// '<set>'", and for one of its trades ", trade '<identifier>'", or ", trades[<index>]"
// (counted from 0, as field paths count) when no identifier can be read.
std::string book_place(std::string_view set);
std::string book_place(std::string_view set, std::string_view identifier, std::size_t index);

// The identifier of a trade of a book, read as far as it can be from a Trade, a
// Trade's dict form or a bare instrument; empty when none can be read.
std::string identifier_in_book(PyObject* item);

// What a run reads of a NettingSet object (precondition: an instance): its name,
// new references to its Trade objects in order, and a copy of its CSA terms.
struct NettingSetView {
    std::string name;
    std::vector<nanobind::object> trades;
    CsaTerms csa;
};
NettingSetView netting_set_view(PyObject* value);

// A copy of the configuration of an XvaConfig object (precondition: an instance).
XvaEngineConfig xva_config_value(PyObject* value);

// The value behind XvaResult.
struct XvaResultValue {
    std::vector<XvaValueRow> xva_values;
    std::vector<std::pair<std::string, double>> sensitivities;  // sorted by parameter name
    std::vector<ExposureProfile> exposures;
};
nanobind::object create_xva_result(XvaResultValue value);

}  // namespace corvane::py
