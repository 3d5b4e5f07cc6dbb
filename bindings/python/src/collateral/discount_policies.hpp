// The two discounting choices a pricing context takes: SingleCurveCSADiscountPolicy
// (collateral currency and the index whose curve remunerates collateral) and
// FixedIncomeDiscountPolicy (a risk-free index per currency, optionally overridden
// by an instrument's own index). Both are immutable values, final, not bound to a
// thread.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <utility>
#include <vector>

#include "indices/currency.hpp"
#include "indices/market_index.hpp"

namespace corvane::py {

struct CsaPolicyValue {
    Currency collateral_currency = Currency::USD;
    MarketIndex collateral_index = MarketIndex::Tag::SOFR;
};

// The pairs in the order the mapping listed them (a currency may repeat).
struct FixedIncomePolicyValue {
    std::vector<std::pair<Currency, MarketIndex>> risk_free_indices;
    bool prefer_instrument_index = true;
};

PyTypeObject* single_curve_csa_discount_policy_type();
PyTypeObject* fixed_income_discount_policy_type();

// Copies of the values held by objects of the classes (precondition: an instance).
CsaPolicyValue csa_policy_value(PyObject* value);
FixedIncomePolicyValue fixed_income_policy_value(PyObject* value);

nanobind::object create_csa_policy(CsaPolicyValue value);

}  // namespace corvane::py
