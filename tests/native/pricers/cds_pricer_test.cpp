/*
 * Checks the credit default swap pricer: its two legs against formulas written out by hand, then
 * value, par spread, market data request, curve sensitivities and error texts. Small builders make
 * a flat market and a position, and state_of turns the market into the ValuationState that the
 * pricer reads. That state is also written to: value leaves a price in it and par_spread empties
 * it, so the order of calls on one state matters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "pricer_test_support.hpp"
#include "pricers/credit/cds_pricer.hpp"

namespace corvane {
namespace {

using namespace testing;

const MarketIndex sofr(MarketIndex::Tag::SOFR);
const MarketIndex acme = MarketIndex::credit("ACME");
const MarketIndex estr(MarketIndex::Tag::ESTR);

Date years(int n) { return reference.advance(n, TimeUnit::Years); }
// Serves as discount factor or survival probability depending on the rate passed: 0.03 matches the
// discount curve and 0.02 the hazard of the credit curve.
double df(double rate, Date date) { return std::exp(-rate * year_fraction(DayCounter::Actual365, reference, date)); }

// The discount curve comes first and the credit curve second. The sensitivities test relies on
// that order when it relabels curves[1], and on the 3Y pillar that only the credit curve has.
Market credit_market() {
    return Market{{flat_curve(CurveKind::Discount, sofr, "SOFR", 0.03),
                   flat_curve(CurveKind::Credit, acme, "ACME", 0.02, {1, 2, 3, 5, 10})},
                  {}, {}, {}};
}

CdsPosition position(Date start, Date maturity, Frequency frequency, double spread = 0.01, double recovery = 0.4,
                     Side side = Side::LongReceive, double notional = 1e6) {
    CreditDefaultSwap cds = *CreditDefaultSwap::create("CDS", acme, sofr, Currency::USD, start, maturity, spread,
                                                       recovery, frequency, DayCounter::Actual360);
    return CdsPosition{cds, notional, reference, side};
}

// For each period the annuity is yf * D(end) * (S(end) + 0.5 * (S(start) - S(end))): a default
// inside the period pays half the premium. Protection is (1 - R) * D(end) * (S(start) - S(end)).
// With S(1) about 0.9802, the annuity's survival factor is 0.9901 and protection about 0.6 *
// 0.9704 * 0.0198 = 0.0115.
TEST(CdsPricer, LegsOverThePremiumSchedule) {
    const double s1 = df(0.02, years(1));
    const double s2 = df(0.02, years(2));
    const double yf1 = year_fraction(DayCounter::Actual360, reference, years(1));
    const double yf2 = year_fraction(DayCounter::Actual360, years(1), years(2));
    struct Case {
        const char* name;
        CdsPosition position;
        double annuity;
        double protection;
    };
    // The second row expects the same numbers as the first, because its extra period is already
    // over. The forward start measures defaults from S(1) and not from 1, so a default before the
    // start counts in neither leg.
    const Case cases[] = {
        {"one period", position(reference, years(1), Frequency::Annual), yf1 * df(0.03, years(1)) * (s1 + 0.5 * (1 - s1)),
         0.6 * df(0.03, years(1)) * (1 - s1)},
        {"a period ending on the reference date is skipped", position(years(-1), years(1), Frequency::Annual),
         yf1 * df(0.03, years(1)) * (s1 + 0.5 * (1 - s1)), 0.6 * df(0.03, years(1)) * (1 - s1)},
        {"forward start counts defaults after the start", position(years(1), years(2), Frequency::Annual),
         yf2 * df(0.03, years(2)) * (s2 + 0.5 * (s1 - s2)), 0.6 * df(0.03, years(2)) * (s1 - s2)},
        {"recovery zero", position(reference, years(1), Frequency::Annual, 0.01, 0.0),
         yf1 * df(0.03, years(1)) * (s1 + 0.5 * (1 - s1)), df(0.03, years(1)) * (1 - s1)},
        {"schedule entirely in the past", position(years(-3), years(-1), Frequency::Quarterly), 0.0, 0.0},
    };
    const CdsPricer pricer;
    for (const Case& c : cases) {
        const ValuationState state = state_of(credit_market());
        // The legs are priced from the instrument alone: neither the notional of 1e6 nor the
        // contract spread appears in the expected numbers.
        const Result<CdsLegs> legs = pricer.price_legs(c.position.instrument, state);
        ASSERT_TRUE(legs.ok()) << c.name << ": " << legs.error().to_string();
        EXPECT_NEAR(legs->risky_annuity.v(), c.annuity, 1e-14) << c.name;
        EXPECT_NEAR(legs->protection_leg.v(), c.protection, 1e-14) << c.name;
    }
}

TEST(CdsPricer, ValueParSpreadAndSides) {
    CdsPricer pricer;
    pricer.set_discount_policy(std::make_unique<SingleCurveCSADiscountPolicy>(sofr, Currency::USD));
    ValuationState state = state_of(credit_market());
    const CdsPosition five_years = position(reference, years(5), Frequency::Quarterly);
    const double long_value = *pricer.value(five_years, state);
    ASSERT_TRUE(state.price.has_value());
    // The outer result reports failure and the inner optional a missing spread, hence two
    // dereferences. The spread falls slightly short of 0.012 because premiums accrue on Actual360
    // and the hazard on Actual365: 0.012 * 360 / 365 is about 0.01184.
    const double spread = **pricer.par_spread(five_years, state);
    EXPECT_FALSE(state.price.has_value()) << "the par spread empties the price";
    // Flat hazard 2% and recovery 40%: close to the credit triangle (1 - R) h.
    EXPECT_NEAR(spread, 0.6 * 0.02, 2e-4);

    // A notional of 10 against 1e6 scales the value by 1e-5, and the opposite side flips its sign.
    // The par spread depends on neither.
    const CdsPosition short_small =
        position(reference, years(5), Frequency::Quarterly, 0.01, 0.4, Side::PayShort, 10.0);
    EXPECT_NEAR(*pricer.value(short_small, state), -long_value * 1e-5, 1e-12);
    EXPECT_DOUBLE_EQ(**pricer.par_spread(short_small, state), spread);
    // Feeding the par spread back as the contract spread has to balance the two legs.
    const CdsPosition at_par = position(reference, years(5), Frequency::Quarterly, spread);
    EXPECT_NEAR(*pricer.value(at_par, state), 0.0, 1e-8);

    // A matured CDS has no spread left to price: empty, not a failure.
    const Result<std::optional<double>> past =
        pricer.par_spread(position(years(-3), years(-1), Frequency::Quarterly), state);
    ASSERT_TRUE(past.ok()) << past.error().to_string();
    EXPECT_FALSE(past->has_value());
    // (A NaN survival probability cannot reach the pricer: a curve whose factors are
    // not positive is refused when built.)
}

// The valuation handed to the finite difference check. It has to price the same swap as the test
// below, and it builds a fresh state for each market it is given.
double cds_value(const Market& market) {
    ValuationState state = state_of(market);
    return *CdsPricer().value(position(reference, years(5), Frequency::Quarterly), state);
}

TEST(CdsPricer, RequestAndSensitivities) {
    CdsPricer pricer;
    const CdsPosition cds = position(reference, years(5), Frequency::Quarterly);
    std::vector<MarketDataElement> elements{{MarketDataElementKind::DiscountCurve, sofr},
                                            {MarketDataElementKind::CreditCurve, acme}};
    EXPECT_EQ(*pricer.market_data_request(cds.instrument).elements, elements);
    // Under a policy the request asks for the curve the policy discounts on.
    pricer.set_discount_policy(std::make_unique<SingleCurveCSADiscountPolicy>(estr, Currency::USD));
    const MarketDataRequest request = pricer.market_data_request(cds.instrument);
    // Only the first element changes. The comparison is ordered, so the discount curve has to stay
    // ahead of the credit curve.
    elements.front() = {MarketDataElementKind::DiscountCurve, estr};
    EXPECT_EQ(*request.elements, elements);
    EXPECT_FALSE(request.fixings || request.fx_pairs || request.calibration || request.instrument_types);

    // Under the policy the swap discounts on ESTR, which this market lacks.
    ValuationState missing = state_of(credit_market());
    EXPECT_EQ(pricer.value(cds, missing).error().to_string(), "Not found error: Curve for index ESTR");
    // A valuation that fails must not leave recording switched on, or later arithmetic would be
    // recorded as well.
    EXPECT_FALSE(is_recording());

    // Discount pillars first; a label on both curves is summed.
    Market market = credit_market();
    // Label 0 is the reference point, so index 3 is the 3Y pillar.
    market.curves[1].labels[3] = "SOFR_2Y";  // the credit curve's 3Y pillar
    ValuationState state = state_of(market);
    const Result<Sensitivities> sensitivities = CdsPricer().sensitivities(cds, state);
    ASSERT_TRUE(sensitivities.ok()) << sensitivities.error().to_string();
    // Two curves of six pillars give eleven labels: the shared one keeps its first place among the
    // discount pillars and ACME_3Y disappears.
    EXPECT_EQ(sensitivities->labels(),
              (std::vector<std::string>{"SOFR_ref", "SOFR_1Y", "SOFR_2Y", "SOFR_5Y", "SOFR_10Y", "SOFR_30Y",
                                        "ACME_ref", "ACME_1Y", "ACME_2Y", "ACME_5Y", "ACME_10Y"}));
    Market separate = credit_market();
    ValuationState separate_state = state_of(separate);
    const Sensitivities apart = *CdsPricer().sensitivities(cds, separate_state);
    // With separate labels, index 2 is SOFR_2Y and index 9 is ACME_3Y, six discount entries plus
    // three. Their sum has to equal the merged entry.
    EXPECT_NEAR(sensitivities->values()[2], apart.values()[2] + apart.values()[9], 1e-6);
    expect_matches_finite_differences(apart, separate, cds_value, 1e-7, 1e-5);

    const Result<CdsLegs> no_credit = CdsPricer().price_legs(
        cds.instrument, state_of(Market{{flat_curve(CurveKind::Discount, sofr, "SOFR", 0.03)}, {}, {}, {}}));
    EXPECT_EQ(no_credit.error().to_string(), "Not found error: Credit curve for index CREDIT:ACME");
    // A state without any market data is reported as such, before any particular curve is looked
    // for.
    ValuationState empty;
    EXPECT_EQ(CdsPricer().value(cds, empty).error().to_string(), "Not found error: MarketDataResponse not available.");
}

}  // namespace
}  // namespace corvane
