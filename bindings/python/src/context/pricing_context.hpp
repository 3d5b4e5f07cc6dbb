// PricingContext: the market inputs of a valuation (stored at construction), the
// pricing environment built from them on initialize() or on entering a `with`
// block and emptied on leaving it, the Python pricer registry and the fixed-income
// discount policy. Bound to the thread that made it, as the environment is (the
// thread rule is written beside PricingEnvironment).
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <optional>
#include <vector>

#include "collateral/discount_policies.hpp"
#include "discount_policies/discount_policy.hpp"
#include "environment/pricing_environment.hpp"
#include "extension/pricer_registry.hpp"
#include "kit/borrow.hpp"
#include "kit/thread.hpp"
#include "requests/request.hpp"
#include "xva/claim_discounting.hpp"

namespace corvane::py {

inline constexpr const char* not_initialized_message =
    "PricingContext is not initialized; use it inside a `with` block or call initialize() first";

struct ContextState {
    PricingEnvironment environment;
    std::optional<FixedIncomePolicyValue> fixed_income_policy;
    PricerRegistry registry;
    bool initialized = false;
};

struct ContextPayload {
    ThreadBound<ContextState> state;
    BorrowState borrow;

    int traverse(visitproc visit, void* arg) { return state.unchecked().registry.traverse(visit, arg); }
    void clear() { state.unchecked().registry.clear(); }
};

PyTypeObject* pricing_context_type();

// The evaluator's check of a PricingContext given as its market-data provider:
// the thread check, then, when the context can be borrowed for reading, the
// not-initialised refusal. Other objects pass unchecked.
void check_provider_context(PyObject* context);

// The built-in valuation of `trade` for `requests` on an initialised context
// (read under the caller's shared borrow); a new EvaluationResults.
nanobind::object evaluate_native(ContextState& context, PyObject* trade, const std::vector<Request>& requests);

// What the valuation of `trade` on the context discounts its flows on, for the
// trades the fixed-income policy values (FixedRateBond, FloatingRateNote,
// FixedRateDeposit; none for the other classes): see xva/claim_discounting.hpp.
// The error of a trade the valuation refuses (a bond's pricing, a currency the
// policy has no curve for).
Result<std::optional<ValuedDiscount>> valued_discount_of(const ContextState& context, PyObject* trade);

// The currency of a trade the fixed-income policy values whose valuation the policy
// refuses for want of a risk-free index of that currency; none for any other trade.
std::optional<Currency> lacking_risk_free_currency(const ContextState& context, PyObject* trade);

}  // namespace corvane::py
