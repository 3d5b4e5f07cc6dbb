// Coupon: one positional coupon definition of a stepped-coupon bond, a fixed rate
// or a floating index with a spread and optional bounds on the all-in rate. The
// definition is a native coupon on placeholder terms (notional 1, every date
// 1970-01-01); only the rate, or the index, spread and bounds, mean anything.
// Not thread-bound; made only by its static methods.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <optional>

#include "instruments/cashflows/cashflow.hpp"

namespace corvane::py::trades {

class CouponClass {
public:
    static PyTypeObject* type_object();
    static bool is_instance(PyObject* value);
    // A copy of the held definition; none when `value` is not a Coupon.
    static std::optional<Cashflow<double>> extract(PyObject* value);
    static nanobind::object create(Cashflow<double> definition);
};

// A definition from its compact dict form ({"Fixed": {...}} or {"Floating": {...}}).
Cashflow<double> coupon_from_dict(PyObject* value);

// One element of a coupon list: a Coupon is copied, anything else read as a dict.
Cashflow<double> coupon_definition_from_py(PyObject* value);

// The compact dict form as plain Python data (keys in ascending order).
nanobind::object coupon_to_dict(const Cashflow<double>& definition);

}  // namespace corvane::py::trades
