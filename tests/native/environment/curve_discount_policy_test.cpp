/*
 * Checks that a policy built from a CSA index and currency discounts the collateral currency on
 * that index and another currency on a collateral index naming both, with no overrides set.
 */
#include <gtest/gtest.h>

#include "environment/elements/curve_discount_policy.hpp"

namespace corvane {
namespace {

TEST(CurveDiscountPolicy, FromCsaDiscountsOnTheCollateralCurveOfEachCurrency) {
    const CurveDiscountPolicy policy = curve_discount_policy_from_csa(MarketIndex::Tag::SOFR, Currency::USD);
    EXPECT_EQ(discount_index_for_currency(policy, Currency::USD), MarketIndex(MarketIndex::Tag::SOFR));
    // The cash flow currency comes first, the collateral currency second.
    EXPECT_EQ(discount_index_for_currency(policy, Currency::EUR).to_string(), "COLL:EUR/USD");
    EXPECT_TRUE(policy.collateral.index_overrides.empty());
    EXPECT_TRUE(policy.fixed_income.risk_free_indices.empty());
    EXPECT_TRUE(policy.fixed_income.prefer_instrument_index);
}

}  // namespace
}  // namespace corvane
