#include "xva/claim_discounting.hpp"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ad/forward.hpp"
#include "error_text.hpp"
#include "xva/model_parameters.hpp"
#include "xva/xva_engine.hpp"
#include "xva_fixture.hpp"

namespace corvane {
namespace {

using namespace xva_test;

const MarketIndex valued_index = MarketIndex::Tag::TermSOFR3m;

// Two flows of a deposit-like trade 'D', paid in two and in five years, in USD: the
// netting set (CSA on SOFR) discounts them on SOFR, their valuation on TermSOFR3m.
std::vector<CashflowClaim> flows() {
    return {claim("D", reference().advance(2, TimeUnit::Years), 1e6, Side::LongReceive, KnownAmount{1.0}),
            claim("D", reference().advance(5, TimeUnit::Years), 1e6, Side::LongReceive, KnownAmount{1.0})};
}

std::vector<CashflowClaim> discounted(const PricingEnvironment& environment) {
    std::vector<CashflowClaim> claims = flows();
    const SingleCurveCSADiscountPolicy netting(MarketIndex::Tag::SOFR, Currency::USD);
    const Result<void> done =
        discount_claims_as_valued(environment, ValuedDiscount{valued_index, std::nullopt}, netting, "ACME", claims);
    EXPECT_TRUE(done.ok()) << done.error().to_string();
    return claims;
}

std::vector<CurveSpec> curves(int bumped_node = -1, double bump = 0.0) {
    return {CurveSpec{MarketIndex::Tag::SOFR, 0.03}, CurveSpec{valued_index, 0.04, 10, true, bumped_node, bump}};
}

// Flat curves: the spread that takes SOFR's discount to TermSOFR3m's is the
// difference of their rates, for every payment date.
TEST(ClaimDiscounting, TheSpreadTakesTheNettingSetsDiscountToTheValuations) {
    for (const CashflowClaim& claim : discounted(environment(curves()))) {
        ASSERT_TRUE(claim.spread_discount.has_value());
        EXPECT_NEAR(claim.spread_discount->spread, 0.01, 1e-12);
        ASSERT_TRUE(claim.spread_discount->basis.has_value());
        EXPECT_EQ(claim.spread_discount->basis->netted, MarketIndex(MarketIndex::Tag::SOFR));
    }
}

// A curve missing from the environment is refused with the names of the netting
// set, the trade and the curve, never read as a spread of 0.
TEST(ClaimDiscounting, AMissingCurveIsRefusedByName) {
    std::vector<CashflowClaim> claims = flows();
    const SingleCurveCSADiscountPolicy netting(MarketIndex::Tag::SOFR, Currency::USD);
    const Result<void> done = discount_claims_as_valued(environment({CurveSpec{MarketIndex::Tag::SOFR, 0.03}}),
                                                        ValuedDiscount{valued_index, std::nullopt}, netting, "ACME",
                                                        claims);
    EXPECT_EQ(testing::error_text(done),
              "Not found error: Netting set 'ACME', trade 'D': discount curve TermSOFR3m, on which its valuation "
              "discounts it, is not built in the pricing context");
}

// The spread recorded on the tape from the curves has, towards each pillar of the
// valuation's curve, the derivative that new spreads from moved curves give.
TEST(ClaimDiscounting, TheRecordedSpreadMovesWithTheCurves) {
    const PricingEnvironment market = environment(curves());
    const std::vector<CashflowClaim> claims = discounted(market);
    const double h = 1e-6;
    for (std::size_t c = 0; c < claims.size(); ++c) {
        // A fresh tape per flow: the curves' pillars as its inputs.
        clear_tape();
        start_recording();
        std::vector<std::pair<MarketIndex, std::shared_ptr<DiscountTermStructure<DualFwd>>>> active;
        for (const MarketIndex& index : {MarketIndex(MarketIndex::Tag::SOFR), valued_index}) {
            active.emplace_back(index,
                                build_model_discount_state(snapshot_discount_curve(market, index).take()).take());
        }
        const ActiveCurveOf curve_of = [&](const MarketIndex& index) -> Result<const YieldTermStructure<DualFwd>*> {
            for (const auto& [held, curve] : active) {
                if (held == index) return curve.get();
            }
            return CoreError::not_found("no curve");
        };
        const DualFwd spread = record_claim_spread(claims[c], reference(), curve_of).take();
        EXPECT_EQ(spread.v(), claims[c].spread_discount->spread);
        ASSERT_TRUE(backward_from_node(spread.node()).ok());
        const auto pillars = *active[1].second->labelled_pillars();
        for (int node = 1; node <= 6; ++node) {
            const double up = discounted(environment(curves(node, h)))[c].spread_discount->spread;
            const double down = discounted(environment(curves(node, -h)))[c].spread_discount->spread;
            const double pillar = pillars[static_cast<std::size_t>(node - 1)].second->v();
            const double adjoint = pillars[static_cast<std::size_t>(node - 1)].second->adjoint().take();
            EXPECT_NEAR(adjoint, (up - down) / (2.0 * h * pillar), 1e-6 * std::abs(adjoint) + 1e-9)
                << "flow " << c << ", node " << node;
        }
        stop_recording();
        clear_tape();
    }
}

}  // namespace
}  // namespace corvane
