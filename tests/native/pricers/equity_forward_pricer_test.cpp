/*
 * Checks EquityForwardPricer: its value on different sets of curves, the market data it asks for,
 * its failures and its sensitivities. The helpers build one position and one market, and tests
 * vary them by removing a curve or setting a discount policy. The policy matters throughout, since
 * it decides whether the equity's own curve also discounts or only grows the forward. Valuing
 * fills state.spot before it looks up curves and state.price at the end, and sensitivities are
 * compared with finite differences of the same valuation.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "pricer_test_support.hpp"
#include "pricers/equity/equity_forward_pricer.hpp"

namespace corvane {
namespace {

using namespace testing;

const MarketIndex sofr(MarketIndex::Tag::SOFR);
const MarketIndex acme = MarketIndex::equity("ACME");
// Two years of 365 days each, so the exponents below are simply twice the rates.
const Date delivery = reference.advance(2, TimeUnit::Years);

double df(double rate, Date date) { return std::exp(-rate * year_fraction(DayCounter::Actual365, reference, date)); }

// The order of the curves matters: market_without_equity_curve erases the first one and the
// no-dividend case removes the last. The spot of 100 is stored as a value of the equity index on
// the evaluation date.
Market equity_market() {
    return Market{{flat_curve(CurveKind::Discount, acme, "EQ", 0.04), flat_curve(CurveKind::Discount, sofr, "SOFR", 0.03),
                   flat_curve(CurveKind::Dividend, acme, "DIV", 0.01)},
                  {},
                  {{acme, reference, 100.0, "EQ:ACME"}},
                  {}};
}

// Twenty units struck at 95, traded 30 days before the evaluation date. Only side and maturity
// vary between tests.
EquityForwardPosition position(Side side = Side::LongReceive, Date maturity = delivery) {
    EquityForward forward{"EQF", acme, 95.0, maturity, DayCounter::Actual360, Currency::USD};
    return EquityForwardPosition{forward, 20.0, reference.advance(-30, TimeUnit::Days), side};
}

// A new policy is made for each call because the pricer takes ownership of it.
std::unique_ptr<DiscountPolicy> csa(const MarketIndex& index) {
    return std::make_unique<SingleCurveCSADiscountPolicy>(index, Currency::USD);
}

// SOFR and the dividend curve, no curve of the equity's own.
Market market_without_equity_curve() {
    Market market = equity_market();
    market.curves.erase(market.curves.begin());
    return market;
}

TEST(EquityForwardPricer, ValuesTheForwardOnEachCurve) {
    // Growth uses the equity curve net of dividends: 100 * exp(-0.02) / exp(-0.08) is about
    // 106.18. Only the case with a policy needs it, because on the equity's own curve the growth
    // and discount factors cancel.
    const double forward = 100.0 * df(0.01, delivery) / df(0.04, delivery);
    EquityForwardPricer plain;
    EquityForwardPricer collateralised;
    collateralised.set_discount_policy(csa(sofr));
    Market no_dividends = equity_market();
    no_dividends.curves.pop_back();
    // The cases point at pricers declared above, which must outlive the table.
    struct Case {
        const char* name;
        const EquityForwardPricer* pricer;
        EquityForwardPosition position;
        Market market;
        double expected;
    };
    // With its own curve the long position is worth 20 * (98.02 - 87.70), about 206.5. Under the
    // SOFR policy the same forward of 106.18 is discounted at 3%, giving about 210.6. Without an
    // equity curve both growth and discounting use 3%, about 171.0. Without dividends the first
    // term is the bare spot, and at delivery today only spot less strike remains.
    const Case cases[] = {
        {"own curve", &plain, position(), equity_market(), 20.0 * (100.0 * df(0.01, delivery) - 95.0 * df(0.04, delivery))},
        {"short", &plain, position(Side::PayShort), equity_market(),
         -20.0 * (100.0 * df(0.01, delivery) - 95.0 * df(0.04, delivery))},
        {"policy curve discounts", &collateralised, position(), equity_market(),
         20.0 * df(0.03, delivery) * (forward - 95.0)},
        {"no dividend curve", &plain, position(), no_dividends, 20.0 * (100.0 - 95.0 * df(0.04, delivery))},
        {"delivery on the evaluation date", &collateralised, position(Side::LongReceive, reference), equity_market(),
         20.0 * (100.0 - 95.0)},
        // Without a curve of its own the forward grows at the discount rate.
        {"no curve of its own", &collateralised, position(), market_without_equity_curve(),
         20.0 * (100.0 * df(0.01, delivery) - 95.0 * df(0.03, delivery))},
        {"no curve of its own, short", &collateralised, position(Side::PayShort), market_without_equity_curve(),
         -20.0 * (100.0 * df(0.01, delivery) - 95.0 * df(0.03, delivery))},
    };
    for (const Case& c : cases) {
        ValuationState state = state_of(c.market);
        const Result<double> value = c.pricer->value(c.position, state);
        ASSERT_TRUE(value.ok()) << c.name << ": " << value.error().to_string();
        EXPECT_NEAR(*value, c.expected, 1e-10) << c.name;
        // The spot is kept in the state as read from the market, without sign, quantity or
        // discounting.
        EXPECT_EQ(state.spot->v(), 100.0) << c.name;
        EXPECT_FALSE(is_recording()) << c.name;
    }
}

TEST(EquityForwardPricer, RequestFollowsThePolicy) {
    // The dividend curve is optional in the request, which is why a market without one can still
    // be priced.
    std::vector<MarketDataElement> elements{{MarketDataElementKind::DiscountCurve, acme},
                                            {MarketDataElementKind::DividendCurveIfAvailable, acme}};
    const MarketDataRequest plain = *EquityForwardPricer().market_data_request(position());
    EXPECT_EQ(*plain.elements, elements);
    EXPECT_EQ(*plain.fixings, (std::vector<FixingRequirement>{{acme, position().trade_date, false}}));
    // A policy that picks the equity's own curve must not add a second request for it.
    EquityForwardPricer own;
    own.set_discount_policy(csa(acme));
    EXPECT_EQ(*own.market_data_request(position())->elements, elements);
    // Discounted on another curve, the equity's own curve is asked for only if the
    // market has one.
    EquityForwardPricer other;
    other.set_discount_policy(csa(sofr));
    elements = {{MarketDataElementKind::DiscountCurveIfAvailable, acme},
                {MarketDataElementKind::DividendCurveIfAvailable, acme},
                {MarketDataElementKind::DiscountCurve, sofr}};
    EXPECT_EQ(*other.market_data_request(position())->elements, elements);
    // This policy yields no curve for the position, and the request as a whole then comes back
    // empty instead of partly filled.
    EquityForwardPricer failing;
    failing.set_discount_policy(std::make_unique<FixedIncomeDiscountPolicy>());
    EXPECT_FALSE(failing.market_data_request(position()).has_value());
}

TEST(EquityForwardPricer, Failures) {
    // The spot is looked up on the evaluation date. Moving that by one day to 3 January 2025
    // leaves the market without a matching value, since its only one is dated the day before.
    ValuationState later = state_of(equity_market(), reference.advance(1, TimeUnit::Days));
    const Result<double> value = EquityForwardPricer().value(position(), later);
    ASSERT_FALSE(value.ok());
    EXPECT_EQ(value.error().to_string(), "Not found error: Fixing for index EQ:ACME on date 2025-01-03 not found.");
    EXPECT_FALSE(is_recording());
    EXPECT_FALSE(later.price.has_value());

    EquityForwardPricer collateralised;
    // The market has no ESTR curve, so the policy leads to a lookup that fails.
    collateralised.set_discount_policy(csa(MarketIndex(MarketIndex::Tag::ESTR)));
    ValuationState state = state_of(equity_market());
    EXPECT_EQ(collateralised.value(position(), state).error().to_string(), "Not found error: Curve for index ESTR");
    EXPECT_FALSE(is_recording());
    // The spot is read before the discount curve, so it remains in the state although the
    // valuation failed.
    EXPECT_TRUE(state.spot.has_value());
    // A state made without market data must produce an error as well, not a crash.
    ValuationState empty;
    EXPECT_EQ(EquityForwardPricer().value(position(), empty).error().to_string(),
              "Not found error: MarketDataResponse not available.");
}

// Used by the finite differences, so its policy, side and position must stay equal to those passed
// to sensitivities below.
double forward_value(const Market& market) {
    EquityForwardPricer pricer;
    pricer.set_discount_policy(csa(sofr));
    ValuationState state = state_of(market);
    return *pricer.value(position(Side::PayShort), state);
}

TEST(EquityForwardPricer, SensitivitiesOfSpotAndCurves) {
    EquityForwardPricer pricer;
    pricer.set_discount_policy(csa(sofr));
    ValuationState state = state_of(equity_market());
    const Result<Sensitivities> sensitivities = pricer.sensitivities(position(Side::PayShort), state);
    ASSERT_TRUE(sensitivities.ok()) << sensitivities.error().to_string();
    EXPECT_EQ(sensitivities->labels()[0], "EQ:ACME");
    // Order is spot, equity curve, discount curve, dividend curve. With six labels for each curve,
    // the blocks start at 1, 1 + 6 = 7 and 7 + 6 = 13.
    EXPECT_EQ(sensitivities->labels()[1], "EQ_ref");
    EXPECT_EQ(sensitivities->labels()[7], "SOFR_ref");
    EXPECT_EQ(sensitivities->labels()[13], "DIV_ref");
    expect_matches_finite_differences(*sensitivities, equity_market(), forward_value);

    // Without a policy the equity curve is listed once.
    ValuationState own = state_of(equity_market());
    const Sensitivities plain = *EquityForwardPricer().sensitivities(position(), own);
    // One spot label and two curves of six. Counting the equity curve once for growth and once for
    // discounting would give 19.
    EXPECT_EQ(plain.labels().size(), 13u);
    // A long forward moves with spot by quantity times the dividend factor, 20 * exp(-0.02), about
    // 19.60.
    EXPECT_NEAR(plain.values()[0], 20.0 * df(0.01, delivery), 1e-12);

    // Without a curve of its own the discount curve is listed once and carries both roles.
    ValuationState shared = state_of(market_without_equity_curve());
    // SOFR now takes the equity curve's place at label 1 and the dividend curve moves up to 7.
    const Result<Sensitivities> discounted = pricer.sensitivities(position(Side::PayShort), shared);
    ASSERT_TRUE(discounted.ok()) << discounted.error().to_string();
    EXPECT_EQ(discounted->labels().size(), 13u);
    EXPECT_EQ(discounted->labels()[1], "SOFR_ref");
    EXPECT_EQ(discounted->labels()[7], "DIV_ref");
    // Shifting SOFR moves growth and discounting at once, so the match holds only if the single
    // block contains both effects.
    expect_matches_finite_differences(*discounted, market_without_equity_curve(), forward_value);
}

}  // namespace
}  // namespace corvane
