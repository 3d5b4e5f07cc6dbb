// The dict form of a trade class's terms: the constructor's keywords, each value in
// a form the constructor reads back (dates and enumerations by name, market indices
// and strikes in their record form, coupons and call windows as their dicts), so
// that `cls.from_dict(obj.to_dict())` rebuilds an equal object. Pickling goes
// through the same form.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <optional>

#include "trades/terms.hpp"

namespace corvane::py::trades {

nanobind::object terms_to_dict(const SwapTerms& terms);
nanobind::object terms_to_dict(const BasisSwapTerms& terms);
nanobind::object terms_to_dict(const FixFloatCrossCurrencySwapTerms& terms);
nanobind::object terms_to_dict(const CrossCurrencySwapTerms& terms);
nanobind::object terms_to_dict(const FixedRateBondTerms& terms);
nanobind::object terms_to_dict(const SteppedCouponBondTerms& terms);
nanobind::object terms_to_dict(const FloatingRateNoteTerms& terms);
nanobind::object terms_to_dict(const FxOptionTerms& terms);
nanobind::object terms_to_dict(const EquityOptionTerms& terms);
nanobind::object terms_to_dict(const CapFloorTerms& terms);
nanobind::object terms_to_dict(const CapletFloorletTerms& terms);
nanobind::object terms_to_dict(const RateFuturesTerms& terms);
nanobind::object terms_to_dict(const EuropeanSwaptionTerms& terms);
nanobind::object terms_to_dict(const FixedRateDepositTerms& terms);
nanobind::object terms_to_dict(const FxForwardTerms& terms);
nanobind::object terms_to_dict(const EquityForwardTerms& terms);
nanobind::object terms_to_dict(const CreditDefaultSwapTerms& terms);

// {"<class>": <its dict>} of an object of a trade class (a Python subclass writes as
// its trade class); none for any other object.
std::optional<nanobind::object> tagged_instrument_dict(PyObject* instrument);

// The instrument of a {"<class>": {...}} dict, built by that trade class's from_dict.
nanobind::object instrument_from_tagged_dict(PyObject* value);

}  // namespace corvane::py::trades
