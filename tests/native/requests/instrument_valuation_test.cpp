/*
 * Checks the general entry point that values an instrument from an environment and an optional
 * fixed-income policy. A swap valued through it has to match the leg evaluator called directly
 * with the CSA policy, a table of rows pins the choice of discount index for fixed-income flows,
 * and a stepped bond is refused without a pricer configuration. The policy rows turn either
 * outcome into text, so chosen indices and refusals share one expected column.
 */
#include "requests/instrument_valuation.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "requests/leg_instrument_evaluator.hpp"
#include "valuation_test_support.hpp"

namespace corvane {
namespace {

using testing::error_text;
using testing::sofr;

// A swap is valued on the environment's CSA, as the leg evaluator values it there,
// bit for bit, for a native caller as for the binding.
TEST(InstrumentValuation, ASwapIsDiscountedByTheCsa) {
    const PricingEnvironment market = testing::sofr_market();
    const Position<Swap<DualFwd>> position{testing::sofr_swap("5Y", 0.034, 1e6)};
    const std::vector<Request> requests = {Request::Value, Request::Sensitivities};
    const Result<EvaluationResults> valued = evaluate_instrument(InstrumentValuation{market}, position, requests);
    ASSERT_TRUE(valued.ok()) << valued.error().to_string();
    const SingleCurveCSADiscountPolicy policy = testing::sofr_csa();
    const Result<EvaluationResults> direct = evaluate_leg_instrument(&policy, position.instrument, requests, market);
    ASSERT_TRUE(direct.ok());
    ASSERT_TRUE(valued->price.has_value());
    // Without this check two zero values would satisfy the exact comparison below.
    EXPECT_NE(*valued->price, 0.0);
    EXPECT_EQ(*valued->price, *direct->price);
}

// Which curve the fixed-income policy of a valuation gives a fixed-income flow: the
// configured policy's, else the CSA index for the CSA currency, the instrument's own
// index first where preferred.
struct PolicyRow {
    const char* name;
    std::optional<FixedIncomeDiscountPolicy> configured;
    bool fallback_preference;
    Currency currency;
    std::optional<MarketIndex> own;
    std::string expected;  // the index's text, or the refusal
};

class FixedIncomePolicy : public ::testing::TestWithParam<PolicyRow> {};

TEST_P(FixedIncomePolicy, GivesTheCurveOfItsRule) {
    const PolicyRow& row = GetParam();
    const PricingEnvironment market = testing::sofr_market();
    // An empty configured policy becomes a null pointer, which selects the CSA fallback. The
    // pointer refers into the test parameter, which outlives the valuation.
    const InstrumentValuation valuation{market, row.configured ? &*row.configured : nullptr};
    // The preference passed here counts for the fallback only; a configured policy brings its own.
    const auto policy = fixed_income_discount_policy(valuation, row.fallback_preference);
    const Result<MarketIndex> index =
        policy->discount_index(InstrumentDescriptorValues(AssetClass::FixedIncome, row.own, row.currency));
    EXPECT_EQ(index.ok() ? index->to_string() : error_text(index), row.expected);
}

const MarketIndex term = MarketIndex::Tag::TermSOFR3m;
const MarketIndex estr = MarketIndex::Tag::ESTR;

// In the row "configured_preference_wins" the policy's false flag beats the true fallback
// preference, so the instrument's own SOFR is ignored and ESTR is chosen. In
// "configured_replaces_the_csa" USD is refused although the CSA could supply SOFR: a configured
// policy is not topped up from the CSA. Both refusals suggest a policy that lists the existing
// entry first and the missing currency after it.
INSTANTIATE_TEST_SUITE_P(
    Rows, FixedIncomePolicy,
    ::testing::Values(
        PolicyRow{"fallback", std::nullopt, true, Currency::USD, std::nullopt, "SOFR"},
        PolicyRow{"fallback_prefers_own", std::nullopt, true, Currency::USD, term, "TermSOFR3m"},
        PolicyRow{"fallback_without_preference", std::nullopt, false, Currency::USD, term, "SOFR"},
        PolicyRow{"fallback_knows_the_csa_currency_only", std::nullopt, true, Currency::EUR, std::nullopt,
                  "Invalid value error: No risk-free index configured for currency EUR; add EUR to the context's "
                  "fixed_income_policy (FixedIncomeDiscountPolicy({\"USD\": \"SOFR\", \"EUR\": \"ESTR\"}), with a "
                  "curve of that "
                  "index) or give the trade a discount_index"},
        PolicyRow{"configured", FixedIncomeDiscountPolicy({{Currency::USD, term}}, false), true, Currency::USD,
                  std::nullopt, "TermSOFR3m"},
        PolicyRow{"configured_preference_wins", FixedIncomeDiscountPolicy({{Currency::EUR, estr}}, false), true,
                  Currency::EUR, MarketIndex(MarketIndex::Tag::SOFR), "ESTR"},
        PolicyRow{"configured_replaces_the_csa", FixedIncomeDiscountPolicy({{Currency::EUR, estr}}, true), true,
                  Currency::USD, std::nullopt,
                  "Invalid value error: No risk-free index configured for currency USD; add USD to the context's "
                  "fixed_income_policy (FixedIncomeDiscountPolicy({\"EUR\": \"ESTR\", \"USD\": \"SOFR\"}), with a "
                  "curve of that "
                  "index) or give the trade a discount_index"}),
    [](const auto& info) { return std::string(info.param.name); });

// The position is default-constructed and the request list empty, so the missing configuration has
// to be reported before the bond's contents matter. The bond evaluators called directly are less
// strict, since they value a bond without calls with no pricer configuration.
TEST(InstrumentValuation, ASteppedCouponBondNeedsItsPricerConfiguration) {
    const PricingEnvironment market = testing::sofr_market();
    const Result<EvaluationResults> valued =
        evaluate_instrument(InstrumentValuation{market}, BondPosition<SteppedCouponBond>{}, {});
    EXPECT_EQ(error_text(valued), "Not found error: SteppedCouponBond requires a pricer configuration");
}

}  // namespace
}  // namespace corvane
