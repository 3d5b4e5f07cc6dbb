/*
 * Makes the discount policy pair from a collateral index and currency, and answers lookups by
 * currency from its collateral half alone, so the fixed-income half never affects them.
 */
#include "environment/elements/curve_discount_policy.hpp"

#include <utility>

namespace corvane {

CurveDiscountPolicy curve_discount_policy_from_csa(MarketIndex collateral_index, Currency collateral_currency) {
    return CurveDiscountPolicy{
        SingleCurveCSADiscountPolicy(std::move(collateral_index), collateral_currency),
        FixedIncomeDiscountPolicy({}, true),
    };
}

MarketIndex discount_index_for_currency(const CurveDiscountPolicy& policy, Currency currency) {
    return discount_index_for_currency(policy.collateral, currency);
}

}  // namespace corvane
