/*
 * Checks the steps that lie between a bond's leg and its price: validating the quoted anchor,
 * solving for a spread or a yield, extracting the cashflows still to be paid, requesting and
 * resolving market data, and discounting at a spread. The cases build a small leg or a list of
 * dated amounts around the shared reference date and compare the results with closed forms or
 * finite differences. Floating legs go through two stages, as a request lists the curves and
 * fixings needed and a response then resolves them into one rate per coupon. Failures come back as
 * results, and their texts are compared because they tell which check fired first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "bond_test_support.hpp"
#include "pricers/fixedincome/bond_anchor_solve.hpp"
#include "pricers/fixedincome/bond_market_data.hpp"
#include "pricers/fixedincome/bond_support.hpp"

namespace corvane {
namespace {

using namespace bond_testing;
using Kind = BondPricingAnchor::Kind;
const MarketIndex sofr = MarketIndex::Tag::SOFR;
const MarketIndex estr = MarketIndex::Tag::ESTR;

// Finiteness is tested before the sign, so a NaN dirty price gets the message about finite values
// and not the one about positive prices. Spreads may be negative, while a price of exactly 0 is
// already refused.
TEST(BondAnchor, CheckRefusesNonFiniteValuesAndNonPositivePrices) {
    struct Case {
        Kind kind;
        double value;
        std::string error;
    };
    const std::string finite = "Invalid value error: Bond pricing anchor must be finite, got ";
    const std::string price =
        "Invalid value error: Clean and dirty bond prices must be positive (a price per the bond's units), got ";
    const Case cases[] = {
        {Kind::ZSpread, -0.5, ""},
        {Kind::OAS, -0.01, ""},
        {Kind::CleanPrice, 99.0, ""},
        {Kind::CleanPrice, 0.0, price + "CleanPrice 0"},
        {Kind::DirtyPrice, -1.0, price + "DirtyPrice -1"},
        {Kind::ZSpread, std::nan(""), finite + "ZSpread NaN"},
        {Kind::OAS, INFINITY, finite + "OAS inf"},
        {Kind::DirtyPrice, std::nan(""), finite + "DirtyPrice NaN"},
    };
    // An accepted anchor is mapped to the empty text, so one comparison covers both outcomes.
    for (const Case& c : cases) {
        const Result<void> checked = check_bond_anchor(c.kind, c.value);
        EXPECT_EQ(checked.ok() ? "" : checked.error().to_string(), c.error) << c.value;
    }
}

// The solver looks for the s at which the given function equals the target. It begins with the
// ends -0.05 and 0.05, widens if they do not enclose the target, and gives up with an error once
// the lower end has reached -10.
TEST(BondAnchor, RootSolveBracketsThenBisects) {
    // A straight line V(s) = 100 - 400 s.
    const auto line = [](double s) -> Result<double> { return 100.0 - 400.0 * s; };
    // 100 - 400 s = 96 gives s = 0.01, inside the first bracket, where the line runs from 120 down
    // to 80.
    EXPECT_NEAR(solve_bond_anchor_with(line, 96.0).take(), 0.01, 1e-14);
    // A target met at an end is returned as that end, hence the exact comparison.
    EXPECT_EQ(solve_bond_anchor_with(line, 120.0).take(), -0.05);  // met at the lower end
    EXPECT_EQ(solve_bond_anchor_with(line, 80.0).take(), 0.05);    // then at the upper end
    EXPECT_NEAR(solve_bond_anchor_with(line, 3000.0).take(), -7.25, 1e-12);  // after widening
    // The root would be s = -12.25, below the furthest lower end. The reported numbers are value
    // minus target: 4100 - 5000 = -900 at -10 and 80 - 5000 = -4920 at 0.05. Only the lower end
    // has moved.
    EXPECT_EQ(error_text(solve_bond_anchor_with(line, 5000.0)),
              "Solver error: Could not bracket bond root: f(-10)=-900, f(0.05)=-4920");
    const auto flat = [](double) -> Result<double> { return 1.0; };
    // The first 41 characters are the message without its bracket ends. A constant function never
    // changes sign, and NaN values must end in the same error instead of an endless search or a
    // false root.
    EXPECT_EQ(error_text(solve_bond_anchor_with(flat, 0.0)).substr(0, 41), "Solver error: Could not bracket bond root");
    const auto nan = [](double) -> Result<double> { return std::nan(""); };
    EXPECT_EQ(error_text(solve_bond_anchor_with(nan, 0.0)).substr(0, 41), "Solver error: Could not bracket bond root");
    int calls = 0;
    const auto failing = [&](double) -> Result<double> {
        ++calls;
        return CoreError::invalid_value("broken");
    };
    // An error from the valuation itself is passed on unchanged and stops the search at once, so
    // the function is called a single time.
    EXPECT_EQ(error_text(solve_bond_anchor_with(failing, 0.0)), "Invalid value error: broken");
    EXPECT_EQ(calls, 1);
}

// The result is a pair: the value of the flows at yield y and its derivative in y. The flow lies
// 365 days out, so t is exactly 1 under Actual365 and each expected value is a one-line formula;
// semiannual compounding at 0.05, for instance, divides by 1.025 twice.
TEST(BondYield, CompoundFactorsByConvention) {
    const Date one_year = ymd(2026, 1, 2);
    const std::vector<DatedAmount> flows{{100.0, one_year}};
    struct Case {
        Compounding compounding;
        Frequency frequency;
        double y;
        double value;
        std::string error;
    };
    const Case cases[] = {
        {Compounding::Simple, Frequency::Annual, 0.05, 100.0 / 1.05, ""},
        {Compounding::Continuous, Frequency::Annual, 0.05, 100.0 * std::exp(-0.05), ""},
        {Compounding::Compounded, Frequency::Semiannual, 0.05, 100.0 / (1.025 * 1.025), ""},
        // At t = 1/f exactly the simple factor; the compounded one beyond.
        {Compounding::SimpleThenCompounded, Frequency::Annual, 0.05, 100.0 / 1.05, ""},
        {Compounding::CompoundedThenSimple, Frequency::Annual, 0.05, 100.0 / 1.05, ""},
        {Compounding::Compounded, Frequency::Semiannual, -2.0, 0.0, "Yield is outside the compounded-rate domain"},
        {Compounding::Simple, Frequency::Annual, -1.0, 0.0, "Yield produces a non-positive compound factor"},
    };
    for (const Case& c : cases) {
        const RateDefinition definition{DayCounter::Actual365, c.compounding, c.frequency};
        const auto result = yield_compound_factor(flows, reference, definition, c.y);
        if (!c.error.empty()) {
            EXPECT_EQ(error_text(result), "Invalid value error: " + c.error);
            continue;
        }
        EXPECT_NEAR(result->first, c.value, 1e-12);
        // The derivative is checked against a central difference of the value, which needs no
        // second formula for each convention. For the simple case both come to about -100 / 1.05^2
        // = -90.7.
        const double h = 1e-7;
        const double up = yield_compound_factor(flows, reference, definition, c.y + h)->first;
        const double down = yield_compound_factor(flows, reference, definition, c.y - h)->first;
        EXPECT_NEAR(result->second, (up - down) / (2 * h), 1e-5);
    }
    // The compounded domain is open at -2 for two periods a year: here 1 + y / 2 is 1e-6, still
    // positive, whereas the -2.0 in the table makes it 0 and is refused.
    EXPECT_TRUE(yield_compound_factor(flows, reference, {DayCounter::Actual365, Compounding::Compounded,
                                                         Frequency::Semiannual}, -1.999998).ok());
    // With no flows both the value and the derivative are zero, not an error.
    EXPECT_EQ(yield_compound_factor({}, reference, {DayCounter::Actual365, Compounding::Simple, Frequency::Annual}, 0.1)
                  .take(),
              (std::pair{0.0, 0.0}));
}

// Targets are produced by the valuation function itself, so the solver has to invert exactly what
// that function computes. The flows lie at t = 1 and t = 2.
TEST(BondYield, SolveRecoversTheYieldAndReportsBracketFailures) {
    const std::vector<DatedAmount> flows{{5.0, ymd(2026, 1, 2)}, {105.0, ymd(2027, 1, 2)}};
    const RateDefinition annual{DayCounter::Actual365, Compounding::Compounded, Frequency::Annual};
    const double target = yield_compound_factor(flows, reference, annual, 0.042)->first;
    EXPECT_NEAR(solve_bond_yield(flows, reference, annual, target).take(), 0.042, 1e-12);
    // The target is the value at the lower end of the first bracket, which must be recognised as
    // the root without further steps.
    const double at_low = yield_compound_factor(flows, reference, annual, -0.05)->first;
    EXPECT_EQ(solve_bond_yield(flows, reference, annual, at_low).take(), -0.05);
    // Positive flows are worth more than a negative amount at every yield.
    EXPECT_EQ(error_text(solve_bond_yield(flows, reference, annual, -5.0)),
              "Solver error: No yield reprices the bond's settlement value of -5: its cashflows are worth "
              "121.60664819944598 at a yield of -0.05 and 0 at 2.0291418481080507e18");
    const RateDefinition once{DayCounter::Actual365, Compounding::Compounded, Frequency::Once};
    // A frequency of Once gives no number of periods per year to compound with. The solver reports
    // the same text as the valuation, not a bracket failure.
    EXPECT_EQ(error_text(solve_bond_yield(flows, reference, once, target)),
              "Invalid value error: Frequency Once cannot compound a Compounded rate");
    EXPECT_EQ(error_text(yield_compound_factor(flows, reference, once, 0.042)),
              "Invalid value error: Frequency Once cannot compound a Compounded rate");
}

// A bond paying `coupon` a year on each 2 January from 2026 to `last_year`, and 100
// then.
std::vector<DatedAmount> annual_bond_flows(int last_year, double coupon) {
    std::vector<DatedAmount> flows;
    for (int year = 2026; year <= last_year; ++year) flows.push_back({coupon, ymd(year, 1, 2)});
    // The redemption is merged into the last coupon, so a bond ending in 2026 is the single flow
    // of coupon plus 100. The last year must be 2026 or later, since the list would otherwise be
    // empty here.
    flows.back().amount += 100.0;
    return flows;
}

// With simple compounding the 2100 bond has its last flow at t of about 75, so 1 + y t > 0 needs y
// above roughly -0.0133. The usual lower end of -0.05 is then outside the domain, and the search
// has to cope with that. At the other extreme, one flow of 105 priced at 1 under annual
// compounding needs a yield of 104, or 10400 %.
TEST(BondYield, EveryYieldThatExistsIsFoundAndRepricesTheBond) {
    // Long bonds and prices far from par, where the yield lies near the edge of the
    // yields at which every factor is positive (1 + y t > 0 for the last simple
    // factor, 1 + y / f > 0 for a compounded one) or far above it.
    const std::array<RateDefinition, 6> definitions{{
        {DayCounter::Actual365, Compounding::Simple, Frequency::Annual},
        {DayCounter::Actual365, Compounding::Compounded, Frequency::Annual},
        {DayCounter::Actual365, Compounding::Compounded, Frequency::Monthly},
        {DayCounter::Actual365, Compounding::Continuous, Frequency::Annual},
        {DayCounter::Actual365, Compounding::SimpleThenCompounded, Frequency::Semiannual},
        {DayCounter::Actual365, Compounding::CompoundedThenSimple, Frequency::Annual},
    }};
    for (const RateDefinition& definition : definitions) {
        for (const int last_year : {2026, 2035, 2060, 2100}) {
            const std::vector<DatedAmount> flows = annual_bond_flows(last_year, 5.0);
            for (const double price : {1.0, 20.0, 100.0, 130.0, 500.0, 1000.0}) {
                const Result<double> y = solve_bond_yield(flows, reference, definition, price);
                ASSERT_TRUE(y.ok()) << error_text(y) << " " << name(definition.compounding) << " "
                                    << last_year << " " << price;
                const double repriced = yield_compound_factor(flows, reference, definition, *y)->first;
                // The error is relative because the prices range from 1 to 1000. Repricing is
                // tested and not the yield, for which there is no closed form on the longer bonds.
                EXPECT_NEAR(repriced / price, 1.0, 1e-10)
                    << name(definition.compounding) << " " << last_year << " " << price;
            }
        }
    }
}

// Flows paid on the settlement date count as settled; only later ones are kept.
TEST(BondCashflows, KeptAfterSettlementSortedAndChecked) {
    // Redemption listed before the coupon of the same date keeps its place.
    Leg<DualFwd> leg = bond_leg({{100.0, ymd(2026, 1, 2)}}, {reference, ymd(2025, 7, 2), ymd(2026, 1, 2)}, 0.04, 100.0);
    // The leg is built as two coupons followed by the redemption, so the swap puts the redemption
    // first and the coupon paid on 2025-07-02 last.
    std::swap(leg.cashflows[0], leg.cashflows[2]);
    leg.cashflows.push_back(Disbursement{100.0, reference});
    // Recording is on while the flows are extracted, so an amount wrongly turned into a
    // differentiable input would show up as one with a node.
    start_recording();
    const std::vector<BondCashflow> flows = bond_cashflows_after_settlement(leg, ymd(2025, 7, 2)).take();
    stop_recording();
    ASSERT_EQ(flows.size(), 2u);
    EXPECT_EQ(flows[0].amount.v(), 100.0);
    EXPECT_FALSE(flows[0].amount.has_node());  // a contract amount, not an input
    // The remaining coupon accrues over the 184 days from 2025-07-02 to 2026-01-02, about 2.016.
    EXPECT_NEAR(flows[1].amount.v(), 100.0 * 0.04 * 184.0 / 365.0, 1e-12);

    // The plain query may answer 0 once the redemption date is reached, while the settlement
    // variant turns that same 0 into an error.
    EXPECT_EQ(outstanding_principal_after(leg, ymd(2026, 1, 2)), 0.0);
    EXPECT_EQ(outstanding_principal_after_settlement(leg, reference).take(), 100.0);
    EXPECT_EQ(error_text(outstanding_principal_after_settlement(leg, ymd(2026, 1, 2))),
              "Invalid value error: Bond has no outstanding principal after settlement");
    EXPECT_EQ(error_text(bond_cashflows_after_settlement(leg, ymd(2026, 1, 2))),
              "Invalid value error: Bond has no cashflows after settlement");
    // The added amount is dated 2020, long settled, and is still refused: the kind of a cashflow
    // is checked before its date can exclude it.
    leg.cashflows.push_back(ConstantAmount{1.0, ymd(2020, 1, 1)});
    EXPECT_EQ(error_text(bond_cashflows_after_settlement(leg, reference)),
              "Invalid value error: Bond pricing engines support fixed, floating, capped/floored coupons and "
              "redemptions only");
}

TEST(BondCashflows, DirtyPriceAddsTheAccruedOfTheCouponContainingSettlement) {
    const Leg<DualFwd> leg =
        bond_leg({{100.0, ymd(2026, 1, 2)}}, {reference, ymd(2025, 7, 2), ymd(2026, 1, 2)}, 0.04, 100.0);
    const BondPricingAnchor clean{Kind::CleanPrice, 99.0};
    EXPECT_EQ(dirty_price_from_anchor(clean, leg, 100.0, ymd(2025, 7, 2), 100.0).take(), 99.0);  // on a period end
    // From 2025-01-02 to 2025-04-02 is 90 days, so the coupon has accrued 0.9863. Scaled by 100 /
    // 50 this adds 1.9726 to the clean 99.
    EXPECT_NEAR(*dirty_price_from_anchor(clean, leg, 100.0, ymd(2025, 4, 2), 50.0).take(),
                99.0 + 100.0 * 0.04 * 90.0 / 365.0 * 100.0 / 50.0, 1e-12);
    // A dirty price already includes the accrued interest and passes through unchanged. A spread
    // anchor holds no price, which gives an empty optional and not an error.
    EXPECT_EQ(dirty_price_from_anchor({Kind::DirtyPrice, 98.0}, leg, 100.0, reference, 100.0).take(), 98.0);
    EXPECT_FALSE(dirty_price_from_anchor({Kind::ZSpread, 0.01}, leg, 100.0, reference, 100.0).take().has_value());
}

// Floating coupons pay, and accrue, at the rates handed in with the leg, one per
// floating coupon in cashflow order. A coupon still to pay without a rate is an
// error, a settled one is passed over.
TEST(BondCashflows, FloatingCouponsPayAtTheRatesHandedIn) {
    Leg<DualFwd> leg;
    leg.cashflows.push_back(FloatingRateCoupon<DualFwd>(100.0, DualFwd(0.001), sofr, ymd(2024, 7, 2), reference,
                                                        reference));
    leg.cashflows.push_back(FloatingRateCoupon<DualFwd>(100.0, DualFwd(0.001), sofr, reference, ymd(2025, 7, 2),
                                                        ymd(2025, 7, 2)));
    leg.cashflows.push_back(Redemption{100.0, ymd(2025, 7, 2)});
    // The settled first coupon keeps its slot in the list even though it has no rate; dropping the
    // slot would shift 0.04 onto the wrong coupon. The redemption takes no slot.
    const std::vector<std::optional<DualFwd>> rates{std::nullopt, DualFwd(0.04)};
    const std::vector<BondCashflow> flows = bond_cashflows_after_settlement(leg, reference, rates).take();
    ASSERT_EQ(flows.size(), 2u);
    const double accrual = year_fraction(DayCounter::Actual360, reference, ymd(2025, 7, 2));
    // The spread of 0.001 is added to the rate handed in, and the sum accrues over 181 days on
    // Actual360, about 2.061.
    EXPECT_NEAR(flows[0].amount.v(), (0.04 + 0.001) * accrual * 100.0, 1e-14);
    EXPECT_EQ(error_text(bond_cashflows_after_settlement(leg, reference)), "Invalid value error: Fixing not set");

    const Date settlement = ymd(2025, 4, 2);
    // Halfway through the period the accrual is 90 / 360, so the accrued interest is 0.041 * 0.25
    // * 100 = 1.025.
    const double accrued = (0.04 + 0.001) * year_fraction(DayCounter::Actual360, reference, settlement) * 100.0;
    EXPECT_NEAR(*dirty_price_from_anchor({Kind::CleanPrice, 99.0}, leg, 100.0, settlement, 100.0, rates).take(),
                99.0 + accrued, 1e-12);
    EXPECT_EQ(error_text(dirty_price_from_anchor({Kind::CleanPrice, 99.0}, leg, 100.0, settlement, 100.0)),
              "Invalid value error: Fixing not set");
}

// The last field of a fixing requirement tells whether it is optional. A missing optional fixing
// is tolerated, a missing required one is an error when the leg is resolved.
TEST(BondMarketData, RequestsTheDiscountCurveTheCouponCurvesAndPastFixings) {
    Leg<DualFwd> leg = bond_leg({{100.0, ymd(2026, 1, 2)}}, {reference, ymd(2026, 1, 2)}, 0.04, 100.0);
    const MarketDataRequest fixed_only = bond_market_data_request(leg, sofr, reference).take();
    EXPECT_EQ(fixed_only.elements, (std::vector<MarketDataElement>{{MarketDataElementKind::DiscountCurve, sofr}}));
    // A fixed leg yields a list of fixings that is present but empty, whereas the requests for
    // calibration, FX pairs and instrument types are not set at all.
    EXPECT_EQ(fixed_only.fixings, std::vector<FixingRequirement>{});
    EXPECT_FALSE(fixed_only.calibration || fixed_only.fx_pairs || fixed_only.instrument_types);
    // The caller's FX pairs are asked for with the bond's data.
    const std::vector<CurrencyPair> reported{{Currency::USD, Currency::EUR}};
    EXPECT_EQ(bond_market_data_request(leg, sofr, reference, reported).take().fx_pairs, reported);

    const MarketIndex term = MarketIndex::Tag::TermSOFR3m;
    // Paid on the reference date: settled, its fixing asked for the table only.
    leg.cashflows.push_back(FloatingRateCoupon<DualFwd>(100.0, 0.0, term, ymd(2024, 10, 2), reference, reference));
    // Starts on Sunday 2024-12-15: fixes on Friday 2024-12-13.
    leg.cashflows.push_back(
        FloatingRateCoupon<DualFwd>(100.0, 0.0, term, ymd(2024, 12, 15), ymd(2025, 3, 15), ymd(2025, 3, 17)));
    // Running overnight coupon: every daily fixing so far, 2025-01-01 a holiday,
    // the reference date's own optional.
    leg.cashflows.push_back(
        FloatingRateCoupon<DualFwd>(100.0, 0.0, sofr, ymd(2024, 12, 30), ymd(2025, 3, 30), ymd(2025, 3, 31)));
    // Starting today on an overnight index: the day's own fixing, optional.
    leg.cashflows.push_back(FloatingRateCoupon<DualFwd>(100.0, 0.0, estr, reference, ymd(2025, 4, 2), ymd(2025, 4, 2)));
    const MarketDataRequest floating = bond_market_data_request(leg, sofr, reference).take();
    // The bond's own discount curve comes first, then each coupon index once in order of first
    // appearance, so the overnight SOFR coupon adds no second entry.
    EXPECT_EQ(floating.elements, (std::vector<MarketDataElement>{{MarketDataElementKind::DiscountCurve, sofr},
                                                                 {MarketDataElementKind::DiscountCurve, term},
                                                                 {MarketDataElementKind::DiscountCurve, estr}}));
    EXPECT_EQ(floating.fixings, (std::vector<FixingRequirement>{{term, ymd(2024, 10, 2), true},
                                                                {term, ymd(2024, 12, 13), false},
                                                                {sofr, ymd(2024, 12, 30), false},
                                                                {sofr, ymd(2024, 12, 31), false},
                                                                {sofr, reference, true},
                                                                {estr, reference, true}}));
}

// Past coupons take the stored fixings, later ones the forward: an option-embedded
// coupon's rate is that of the floating coupon of its dates, asked and read alike,
// so a running overnight period compounds its daily fixings and then the curve.
TEST(BondMarketData, AnEmbeddedCouponReadsItsRateAsAFloatingCouponDoes) {
    const MarketIndex term = MarketIndex::Tag::TermSOFR3m;
    // Nodes lie 365 days apart, so under Actual365 they fall at t = 0, 1 and 2, and log-linear
    // interpolation between them keeps the rate constant.
    const auto flat = [](const MarketIndex& index, double rate) {
        std::vector<Date> dates;
        std::vector<DualFwd> factors;
        for (int year = 0; year <= 2; ++year) {
            dates.push_back(reference.add_days(365 * year));
            factors.emplace_back(std::exp(-rate * year));
        }
        return CurveElement{index, CurveHandle::make(DiscountTermStructure<DualFwd>::create(
                                       dates, factors, DayCounter::Actual365, Interpolator::LogLinear, true)
                                                         .take())};
    };
    MarketDataResponse response;
    response.elements.discount_curves.emplace(estr, flat(estr, 0.03));
    response.elements.discount_curves.emplace(term, flat(term, 0.035));
    // No fixing is stored for the reference date, so resolving the leg also shows that its
    // optional requirement may stay unmet.
    response.fixings[estr][ymd(2024, 12, 30)] = 0.031;
    response.fixings[estr][ymd(2024, 12, 31)] = 0.029;  // 2025-01-01 is a holiday of the index
    response.fixings[term][ymd(2024, 12, 13)] = 0.04;   // a period starting on Sunday 2024-12-15

    const std::pair<MarketIndex, std::array<Date, 3>> periods[] = {
        {estr, {ymd(2024, 12, 30), ymd(2025, 3, 31), ymd(2025, 3, 31)}},  // running overnight
        {term, {ymd(2024, 12, 15), ymd(2025, 3, 15), ymd(2025, 3, 17)}},  // running term
        {estr, {ymd(2025, 2, 3), ymd(2025, 5, 5), ymd(2025, 5, 5)}},      // forecast
    };
    Leg<DualFwd> leg = bond_leg({{100.0, ymd(2026, 1, 2)}}, {reference, ymd(2026, 1, 2)}, 0.04, 100.0);
    // The leg's other terms are kept and only its cashflows are replaced. Each period then adds a
    // floating coupon at index 2k and its embedded twin at 2k + 1, an order that the checks on the
    // resolved leg rely on.
    leg.cashflows.clear();
    for (const auto& [index, dates] : periods) {
        leg.cashflows.push_back(FloatingRateCoupon<DualFwd>(100.0, 0.0, index, dates[0], dates[1], dates[2]));
        // A collar that never binds: the payoff is the rate itself.
        Cashflow<DualFwd> embedded = floating_coupon_template<DualFwd>(index, DualFwd(0.0), 0.5, -0.5);
        auto& coupon = std::get<OptionEmbeddedCoupon<DualFwd>>(embedded);
        coupon.notional = 100.0;
        coupon.accrual_start = dates[0];
        coupon.accrual_end = dates[1];
        coupon.payment_date = dates[2];
        leg.cashflows.push_back(std::move(embedded));
    }
    const MarketDataRequest request = bond_market_data_request(leg, estr, reference).take();
    std::vector<FixingRequirement> asked;
    for (const FixingRequirement& fixing : *request.fixings) {
        if (std::find(asked.begin(), asked.end(), fixing) == asked.end()) asked.push_back(fixing);
    }
    EXPECT_EQ(asked, (std::vector<FixingRequirement>{{estr, ymd(2024, 12, 30), false},
                                                     {estr, ymd(2024, 12, 31), false},
                                                     {estr, reference, true},
                                                     {term, ymd(2024, 12, 13), false}}));
    // Requirements are not deduplicated across coupons. Both coupons of a period ask for the same
    // fixings, which gives twice the four distinct ones; the forecast period, starting after the
    // reference date, asks for none.
    EXPECT_EQ(request.fixings->size(), 2 * asked.size());

    const ResolvedLeg resolved = resolve_leg_fixings(leg, response, reference).take();
    // Only floating coupons get an entry in this list; an embedded coupon carries its resolved
    // rate in its own fixing field.
    ASSERT_EQ(resolved.floating_rates.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        const auto& coupon = std::get<OptionEmbeddedCoupon<DualFwd>>(resolved.leg.cashflows[2 * k + 1]);
        ASSERT_TRUE(coupon.fixing && resolved.floating_rates[k]) << k;
        // Exact equality is intended: a tolerance would hide two separate calculations of the same
        // rate.
        EXPECT_EQ(coupon.fixing->v(), resolved.floating_rates[k]->v()) << k;
    }
    EXPECT_EQ(resolved.floating_rates[1]->v(), 0.04);
    // The overnight period's first days are its fixings, not the first one for all.
    EXPECT_GT(std::fabs(resolved.floating_rates[0]->v() - 0.031), 1e-4);

    // 2024-12-31 is a required fixing inside the running period, so the forward curve must not
    // silently fill the gap.
    response.fixings[estr].erase(ymd(2024, 12, 31));
    EXPECT_EQ(error_text(resolve_leg_fixings(leg, response, reference)),
              "Not found error: Missing ESTR overnight fixing for 2024-12-31");
}

// The state is filled one field at a time, so each error names the next thing missing: first the
// price, then the market data, then the spread's risk factor.
TEST(BondSensitivities, NeedAPriceAndASpreadRiskFactor) {
    BondValuationState state;
    EXPECT_EQ(error_text(bond_sensitivities(state)), "Value not set error: Bond PV");
    start_recording();
    state.price = DualFwd::variable(1.0) * 2.0;
    stop_recording();
    EXPECT_EQ(error_text(bond_sensitivities(state)), "Value not set error: Bond market data");
    state.response = MarketDataResponse{};
    EXPECT_EQ(error_text(bond_sensitivities(state)), "Value not set error: Bond spread risk factor");
    // A plain number has no node on the tape. The risk factor is still unset here, yet the tape
    // error is the one reported, so the price's node is looked up before the risk factor.
    state.price = DualFwd(1.0);
    EXPECT_EQ(error_text(bond_sensitivities(state)), "Node not indexed in tape");
}

TEST(BondSpreadDiscounting, EmptyListsAndBrokenCurves) {
    const FlatCurve<double> curve(0.03);
    CallableBondInputs<double> inputs;
    // The inputs hold a pointer to the curve, so the curve has to outlive them.
    inputs.discount_curve = &curve;
    inputs.valuation_date = reference;
    EXPECT_EQ(discounted_value_at_spread<double>(inputs, 0.01).take(), 0.0);
    inputs.cashflows = {{100.0, ymd(2026, 1, 2)}};
    // The spread is added to the curve's continuous rate: 0.03 + 0.01 over one year.
    EXPECT_NEAR(discounted_value_at_spread<double>(inputs, 0.01).take(), 100.0 * std::exp(-0.04), 1e-12);
    // This curve has a discount factor of 0 at the valuation date, which must end in an error and
    // not in an infinite or NaN price.
    const FlatCurve<double> broken(0.03, 0.0);
    inputs.discount_curve = &broken;
    EXPECT_EQ(error_text(discounted_value_at_spread<double>(inputs, 0.01)),
              "Invalid value error: Discount factor at valuation date must be positive");
}

}  // namespace
}  // namespace corvane
