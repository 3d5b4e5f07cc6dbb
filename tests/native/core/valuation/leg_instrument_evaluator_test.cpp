/*
 * Asks the leg evaluator for the fair rate alone on SOFR swaps of three tenors and checks each
 * answer against the matching market quote.
 */
#include "core/request/leg_instrument_evaluator.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "valuation_test_support.hpp"

namespace corvane {
namespace {

using testing::error_text;
using testing::sofr;
using R = Request;

TEST(LegInstrumentEvaluator, FairRateOfACalibrationSwapIsItsQuote) {
    const PricingEnvironment market = testing::sofr_market();
    const SingleCurveCSADiscountPolicy policy = testing::sofr_csa();
    for (const auto& [tenor, quote] : {std::pair{"1Y", 0.040}, {"2Y", 0.038}, {"5Y", 0.036}}) {
        // 0.05 equals none of the quotes, so an evaluator that handed it back unchanged would
        // fail.
        const Swap<DualFwd> swap = testing::sofr_swap(tenor, 0.05);
        const std::vector<Request> requests = {R::FairRate};
        const Result<EvaluationResults> results = evaluate_leg_instrument(&policy, swap, requests, market);
        ASSERT_TRUE(results.ok()) << results.error().to_string();
        ASSERT_TRUE(results->fair_rate.has_value());
        EXPECT_NEAR(*results->fair_rate, quote, 1e-10) << tenor;
        // Price was not among the requests, so it must stay unset.
        EXPECT_FALSE(results->price.has_value());
    }
}

}  // namespace
}  // namespace corvane
