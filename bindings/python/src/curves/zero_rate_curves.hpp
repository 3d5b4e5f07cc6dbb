// The user-given zero-rate curves: ZeroRateTermStructure (dated pillars) and
// TenorBasedZeroRateTermStructure (pillars as periods from the reference date,
// turned into dates once, when the object is made). Both hold a validated native
// ZeroRateCurve, are immutable, answer zero rates, discount factors and forward
// rates, and export the equivalent dated curve as its record dict (to_dict); only
// the dated class loads a record (from_dict, from_json: "zero-rate curve").
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <optional>

#include "rates/yieldtermstructure/zero_rate_curve.hpp"

namespace corvane::py {

PyTypeObject* zero_rate_term_structure_type();
PyTypeObject* tenor_based_zero_rate_term_structure_type();

// A new ZeroRateTermStructure object holding `curve`.
nanobind::object create_zero_rate_term_structure(ZeroRateCurve<double> curve);

// The record of a curve, as to_dict writes it.
ZeroRateCurveData zero_rate_curve_data(const ZeroRateCurve<double>& curve);

// The record dict of an object of either class; none for any other object.
std::optional<nanobind::object> zero_rate_curve_record_dict(PyObject* value);

// A zero-rate curve argument: a copy of the curve of either class's object, or a
// record read and built as ZeroRateTermStructure.from_dict does ("invalid
// zero-rate curve: <error>").
ZeroRateCurve<double> zero_rate_curve_from_py(PyObject* value);

}  // namespace corvane::py
