// The discounting rule of the curve bootstrap: which curve discounts cashflows in
// each currency while calibration instruments are valued. It is the pair of
// policies the bootstrap reads (collateral policy with per-currency overrides,
// fixed-income policy), made by the environment build from its CSA.
#pragma once

#include "indices/currency.hpp"
#include "indices/market_index.hpp"
#include "rates/bootstrapping/discount_policies.hpp"

namespace corvane {

using CurveDiscountPolicy = BootstrapDiscountPolicies;

// No overrides, the given collateral pair, no risk-free indices, and fixed-income
// instruments discounted on their own index.
CurveDiscountPolicy curve_discount_policy_from_csa(MarketIndex collateral_index, Currency collateral_currency);

// The override of the currency, else the collateral index for the collateral
// currency, else Collateral(currency, collateral currency). Never fails.
MarketIndex discount_index_for_currency(const CurveDiscountPolicy& policy, Currency currency);

}  // namespace corvane
