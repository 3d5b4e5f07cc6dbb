#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "xva/claim_conversion.hpp"
#include "xva/visitors/claim_preprocessors.hpp"
#include "xva_fixture.hpp"

namespace corvane {
namespace {

using xva_test::claim;
using xva_test::reference;

Leg<double> leg_of(std::vector<Cashflow<double>> cashflows, std::optional<MarketIndex> index = std::nullopt) {
    Leg<double> leg;
    leg.cashflows = std::move(cashflows);
    leg.market_index = std::move(index);
    leg.leg_index = 4;
    leg.side = Side::PayShort;
    leg.currency = Currency::EUR;
    leg.end_date = reference().add_days(720);
    return leg;
}

TEST(ClaimConversion, OneClaimPerCashflow) {
    const Date start = reference();
    const Date end = start.add_days(180);
    const FixedRateCoupon<double> fixed{CouponRate<double>{0.05, Frequency::Annual, Compounding::Simple,
                                                           DayCounter::Actual360},
                                        1e6, start, end, end};
    const FloatingRateCoupon<double> floating(1e6, 0.002, MarketIndex::Tag::EURIBOR3m, start, end, end);
    const OptionEmbeddedCoupon<double> capped{std::nullopt,
                                              PayoffExpression::min(PayoffExpression::underlying(),
                                                                    PayoffExpression::constant(0.04)),
                                              MarketIndex::other("CMS"), 1e6, 0.001, start, end, end};
    const Leg<double> leg = leg_of({fixed, floating, capped, Redemption{1e6, end}, PayoffCoupon{
                                        PayoffExpression::underlying(), MarketIndex::equity("X"), 5.0, start, end, end}},
                                   MarketIndex(MarketIndex::Tag::EURIBOR6m));
    const std::vector<CashflowClaim> claims = claims_from_leg(leg, "T1").take();
    ASSERT_EQ(claims.size(), 5u);
    for (const CashflowClaim& c : claims) {
        EXPECT_EQ(c.trade_id, "T1");
        EXPECT_EQ(c.leg_id, 4u);
        EXPECT_EQ(c.side, Side::PayShort);
        EXPECT_EQ(c.currency, Currency::EUR);
    }
    EXPECT_NEAR(std::get<KnownAmount>(claims[0].evaluation_strategy).amount, 0.025, 1e-15);
    EXPECT_EQ(claims[0].notional, 1e6);
    EXPECT_FALSE(claims[0].fixing_index);
    EXPECT_EQ(claims[1].fixing_index, MarketIndex(MarketIndex::Tag::EURIBOR6m));  // the leg's index wins
    EXPECT_EQ(claims[1].fixing_date, start);
    // A rate claim carries its coupon, whose own rule reads the stored fixings; an
    // option-embedded coupon's claim the floating coupon its payoff reads.
    ASSERT_TRUE(claims[1].rate_coupon && claims[2].rate_coupon);
    EXPECT_EQ(claims[1].rate_coupon->market_index(), floating.market_index());
    EXPECT_EQ(claims[1].rate_coupon->spread(), 0.002);
    EXPECT_EQ(claims[2].rate_coupon->market_index(), capped.market_index);
    for (const std::size_t i : {1, 2}) {
        EXPECT_EQ(claims[i].rate_coupon->accrual_start(), start);
        EXPECT_EQ(claims[i].rate_coupon->accrual_end(), end);
        EXPECT_EQ(claims[i].rate_coupon->notional(), 1e6);
    }
    EXPECT_FALSE(claims[0].rate_coupon || claims[3].rate_coupon || claims[4].rate_coupon);
    // A period starting on a Saturday fixes on the Friday before it.
    const Date saturday = Date::from_ymd(2025, 2, 15);
    const FloatingRateCoupon<double> weekend(1e6, 0.0, MarketIndex::Tag::TermSOFR3m, saturday, saturday.add_days(90),
                                             saturday.add_days(90));
    EXPECT_EQ(claims_from_leg(leg_of({weekend}), "W").take().front().fixing_date, Date::from_ymd(2025, 2, 14));
    EXPECT_EQ(std::get<FloatingRate>(claims[1].evaluation_strategy).spread, 0.002);
    EXPECT_EQ(std::get<EmbeddedOptionRate>(claims[2].evaluation_strategy).day_counter, DayCounter::Actual360);
    EXPECT_EQ(std::get<KnownAmount>(claims[3].evaluation_strategy).amount, 1.0);
    EXPECT_EQ(claims[3].notional, 1e6);
    EXPECT_EQ(claims[4].payment_date, leg.end_date);

    // Principal flows carry the sign the leg pricer gives them: the holder pays a
    // disbursement and receives a redemption or a constant amount.
    const std::vector<CashflowClaim> principal =
        claims_from_leg(leg_of({Disbursement{2e6, start}, Redemption{2e6, end}, ConstantAmount{3.0, end}}), "P").take();
    ASSERT_EQ(principal.size(), 3u);
    const double signed_amounts[] = {-1.0, 1.0, 1.0};
    const double notionals[] = {2e6, 2e6, 3.0};
    for (std::size_t i = 0; i < principal.size(); ++i) {
        EXPECT_EQ(std::get<KnownAmount>(principal[i].evaluation_strategy).amount, signed_amounts[i]) << i;
        EXPECT_EQ(principal[i].notional, notionals[i]) << i;
    }

    FixedRateCoupon<double> zero = fixed;
    zero.notional = 0.0;
    const CashflowClaim zero_claim = claims_from_leg(leg_of({zero}), "T0").take().front();
    EXPECT_NEAR(std::get<KnownAmount>(zero_claim.evaluation_strategy).amount, 0.025, 1e-15);
    EXPECT_EQ(std::get<IndexPayoff>(claims[4].evaluation_strategy).observation_date, leg.end_date);

    // A fixed coupon's claim earns the compound factor of its own rate definition less one.
    struct Row {
        Compounding compounding;
        Frequency frequency;
        double expected;
    } rows[] = {
        {Compounding::Simple, Frequency::Annual, 0.05 * 0.5},
        {Compounding::Compounded, Frequency::Quarterly, std::pow(1.0 + 0.05 / 4.0, 4.0 * 0.5) - 1.0},
        {Compounding::Continuous, Frequency::Annual, std::exp(0.05 * 0.5) - 1.0},
    };
    for (const Row& row : rows) {
        FixedRateCoupon<double> coupon = fixed;
        coupon.rate = CouponRate<double>{0.05, row.frequency, row.compounding, DayCounter::Actual360};
        const CashflowClaim compounded = claims_from_leg(leg_of({coupon}), "TC").take().front();
        EXPECT_NEAR(std::get<KnownAmount>(compounded.evaluation_strategy).amount, row.expected, 1e-15);
    }
}

TEST(ClaimConversion, RefusesNonstandardOvernightConventions) {
    const Date start = reference();
    const Date end = start.add_days(90);
    const FixedRateCoupon<double> fixed{CouponRate<double>{0.05}, 1.0, start, end, end};
    FloatingRateCoupon<double> overnight(1.0, 0.0, MarketIndex::Tag::SOFR, start, end, end);
    ASSERT_TRUE(overnight.with_overnight_conventions(OvernightConventions{}).ok());
    EXPECT_EQ(claims_from_leg(leg_of({fixed, fixed, overnight}), "T").take().size(), 3u);

    OvernightConventions shifted;
    shifted.lookback_days = 2;
    ASSERT_TRUE(overnight.with_overnight_conventions(shifted).ok());
    const auto refused = claims_from_leg(leg_of({fixed, fixed, overnight}), "T");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().to_string(),
              "Not implemented: Nonstandard overnight observation conventions are not supported by XVA claim "
              "conversion");
}

// A claim paying the rate of a coupon on `index` over [start, end], as converted
// claims carry it.
CashflowClaim rate_claim(MarketIndex index, Date start, Date end, DayCounter day_counter = DayCounter::Actual365) {
    CashflowClaim c = claim("R", end, 1.0, Side::LongReceive, FloatingRate{0.0, day_counter}, index);
    c.rate_coupon = std::make_shared<const FloatingRateCoupon<double>>(1.0, 0.0, index, start, end, end);
    c.fixing_date = c.rate_coupon->fixing_date();
    c.accrual_start = start;
    c.accrual_end = end;
    return c;
}

// The fixings of every business day of the SOFR calendar in [from, to), `rate` each;
// with `weekends`, a different rate on every other day too, as sources that publish
// every calendar day hold them.
// `skipped` stays out.
FixingStore daily_fixings(Date from, Date to, double rate, bool weekends = false, Date skipped = Date::null()) {
    const Calendar calendar = MarketIndex(MarketIndex::Tag::SOFR).to_rate_index().take()->calendar();
    FixingStore fixings;
    for (Date d = from; d < to; d = d.add_days(1)) {
        if (d == skipped) continue;
        if (calendar.is_business_day(d)) {
            fixings.add(MarketIndex::Tag::SOFR, d, rate);
        } else if (weekends) {
            fixings.add(MarketIndex::Tag::SOFR, d, 0.25);
        }
    }
    return fixings;
}

std::string visit_error(const FixingPreprocessor& preprocessor, CashflowClaim claim) {
    const Result<void> visited = preprocessor.visit(claim);
    return visited.ok() ? "" : visited.error().to_string();
}

TEST(FixingPreprocessor, CompletesRatesByTheCouponsRule) {
    const Date r = reference();  // a Wednesday
    FixingStore fixings = daily_fixings(r.subtract_days(60), r, 0.05, true);
    fixings.add(MarketIndex::Tag::EURIBOR3m, r.subtract_days(5), 0.031);
    const FixingPreprocessor preprocessor(fixings, r);

    CashflowClaim term = rate_claim(MarketIndex::Tag::EURIBOR3m, r.subtract_days(5), r.add_days(85));
    ASSERT_TRUE(preprocessor.visit(term).ok());
    EXPECT_EQ(term.known_rate, 0.031);
    EXPECT_EQ(visit_error(preprocessor, rate_claim(MarketIndex::Tag::EURIBOR3m, r.subtract_days(6), r.add_days(85))),
              "Not found error: Fixings of index EURIBOR3m for date 2025-01-09 not found in fixings data.");

    // A period over and a running one compound the business days' fixings as the coupon
    // does, whatever the store holds on other days: each day's fixing over its days.
    const auto coupon_rate = [&](const FixingStore& store, Date start, Date end) {
        FloatingRateCoupon<double> coupon(1.0, 0.0, MarketIndex::Tag::SOFR, start, end, end);
        EXPECT_TRUE(coupon.with_overnight_conventions(OvernightConventions{}).ok());
        const auto no_forward = [](Date) -> Result<double> { return 0.0; };
        return coupon.overnight_rate(r, no_forward, &store, MarketIndex::Tag::SOFR).take();
    };
    const Date past_start = r.subtract_days(30);
    const Date past_end = r.subtract_days(1);
    // Its period is over, its payment two days on.
    CashflowClaim past = rate_claim(MarketIndex::Tag::SOFR, past_start, past_end, DayCounter::Actual360);
    past.payment_date = r.add_days(2);
    ASSERT_TRUE(preprocessor.visit(past).ok());
    EXPECT_NEAR(*past.known_rate, coupon_rate(fixings, past_start, past_end), 1e-15);
    EXPECT_NEAR(*past.known_rate, coupon_rate(daily_fixings(r.subtract_days(60), r, 0.05), past_start, past_end),
                1e-15);
    EXPECT_GT(*past.known_rate, 0.05);

    // Straddling the reference date: the days before it are known, the claim forecasts
    // from the reference date on; with the day's own fixing, from the next business day.
    CashflowClaim straddle = rate_claim(MarketIndex::Tag::SOFR, r.subtract_days(9), r.add_days(20),
                                        DayCounter::Actual360);
    ASSERT_TRUE(preprocessor.visit(straddle).ok());
    // Monday 6 to Tuesday 14 January: seven business days, one over a weekend.
    EXPECT_NEAR(*straddle.accrued_factor, std::pow(1.0 + 0.05 / 360.0, 6.0) * (1.0 + 0.05 * 3.0 / 360.0), 1e-15);
    EXPECT_EQ(straddle.accrued_start, r.subtract_days(9));
    EXPECT_EQ(straddle.accrual_start, r);
    FixingStore with_today = fixings;
    with_today.add(MarketIndex::Tag::SOFR, r, 0.06);
    CashflowClaim straddle_today = rate_claim(MarketIndex::Tag::SOFR, r.subtract_days(9), r.add_days(20),
                                              DayCounter::Actual360);
    CashflowClaim starting_today = rate_claim(MarketIndex::Tag::SOFR, r, r.add_days(20), DayCounter::Actual360);
    const FixingPreprocessor today(with_today, r);
    ASSERT_TRUE(today.visit(straddle_today).ok());
    ASSERT_TRUE(today.visit(starting_today).ok());
    EXPECT_NEAR(*straddle_today.accrued_factor, *straddle.accrued_factor * (1.0 + 0.06 / 360.0), 1e-15);
    EXPECT_EQ(straddle_today.accrual_start, r.add_days(1));
    EXPECT_NEAR(*starting_today.accrued_factor, 1.0 + 0.06 / 360.0, 1e-15);
    EXPECT_EQ(starting_today.accrual_start, r.add_days(1));

    // A period starting on a Saturday takes Friday's fixing over the weekend.
    const Date saturday = Date::from_ymd(2025, 1, 4);
    CashflowClaim weekend = rate_claim(MarketIndex::Tag::SOFR, saturday, r.add_days(20), DayCounter::Actual360);
    ASSERT_TRUE(preprocessor.visit(weekend).ok());
    EXPECT_NEAR(*weekend.accrued_factor,
                (1.0 + 0.05 * 2.0 / 360.0) * std::pow(1.0 + 0.05 / 360.0, 6.0) * (1.0 + 0.05 * 3.0 / 360.0), 1e-15);

    // A missing day is refused, as a valuation refuses it; a period that starts on the
    // reference date needs nothing.
    const FixingStore gap = daily_fixings(r.subtract_days(60), r, 0.05, true, Date::from_ymd(2025, 1, 8));
    EXPECT_EQ(visit_error(FixingPreprocessor(gap, r), rate_claim(MarketIndex::Tag::SOFR, r.subtract_days(9),
                                                                 r.add_days(20), DayCounter::Actual360)),
              "Not found error: Fixings of index SOFR for date 2025-01-08 not found in fixings data.");
    CashflowClaim unpaid_sonia = rate_claim(MarketIndex::Tag::SONIA, r.subtract_days(30), r.subtract_days(1));
    unpaid_sonia.payment_date = r.add_days(2);
    EXPECT_EQ(visit_error(preprocessor, unpaid_sonia),
              "Not found error: Fixings of index SONIA for date 2024-12-16 not found in fixings data. 18 fixings of "
              "SONIA are missing, from 2024-12-16 to 2025-01-13. The context's FixingStore holds no fixing of SONIA: "
              "add them to it.");
    // Paid by the reference date, a claim is settled: nothing is asked of it.
    CashflowClaim paid = rate_claim(MarketIndex::Tag::SONIA, r.subtract_days(30), r);
    ASSERT_TRUE(preprocessor.visit(paid).ok());
    EXPECT_FALSE(paid.known_rate || paid.accrued_factor);
    CashflowClaim on_reference = rate_claim(MarketIndex::Tag::SOFR, r, r.add_days(30));
    ASSERT_TRUE(preprocessor.visit(on_reference).ok());
    EXPECT_FALSE(on_reference.known_rate || on_reference.accrued_factor);
}

TEST(PreprocessorExecutor, CompressesKnownAmountsAndAssignsSlots) {
    const Date day = reference().add_days(100);
    std::vector<CashflowClaim> claims{claim("A", day, 100.0, Side::LongReceive, KnownAmount{1.0}),
                                      rate_claim(MarketIndex::Tag::SOFR, reference(), day),
                                      claim("B", day, 40.0, Side::PayShort, KnownAmount{1.0}),
                                      claim("C", day.add_days(1), 7.0, Side::PayShort, KnownAmount{1.0})};
    compress_known_claims(claims);
    ASSERT_EQ(claims.size(), 3u);
    EXPECT_EQ(claims[0].trade_id, "compressed");
    EXPECT_EQ(std::get<KnownAmount>(claims[0].evaluation_strategy).amount, 60.0);
    EXPECT_EQ(claims[0].notional, 1.0);
    EXPECT_EQ(claims[1].trade_id, "C");
    EXPECT_EQ(claims[2].trade_id, "R");

    std::vector<CashflowClaim> three{claim("X", day, 1.0, Side::LongReceive, KnownAmount{1.0}, std::nullopt,
                                           Currency::EUR),
                                     claim("Y", day, 1.0, Side::LongReceive, KnownAmount{1.0}),
                                     claim("Z", day, 1.0, Side::LongReceive, KnownAmount{1.0}),
                                     claims[1], claims[2]};
    NettingSet a = NettingSet::with_csa_terms(three, xva_test::plain_terms());
    PreprocessorExecutor executor;
    ASSERT_TRUE(executor.run("a", a).ok());
    // Z asks what Y asked on the same date: it reads Y's answers.
    ASSERT_EQ(executor.requests().size(), 4u);
    EXPECT_EQ(a.claims[1].request_slot, 1u);
    EXPECT_EQ(a.claims[2].request_slot, 1u);
    EXPECT_EQ(a.claims[4].request_slot, 3u);
    EXPECT_EQ(executor.requests()[0].discount->market_index, MarketIndex::collateral(Currency::EUR, Currency::USD));
    EXPECT_EQ(executor.requests()[1].discount->market_index, MarketIndex(MarketIndex::Tag::SOFR));
    EXPECT_EQ(executor.requests()[1].discount->maturity, day);
    EXPECT_EQ(executor.request_dates()[2], day.add_days(1));
    // A second set starts a list of its own; without a policy its claims stay undiscounted.
    NettingSet c{"c", {claims[1]}, std::nullopt, nullptr};
    ASSERT_TRUE(executor.run("c", c).ok());
    ASSERT_EQ(executor.requests().size(), 1u);
    EXPECT_EQ(c.claims[0].request_slot, 0u);
    EXPECT_FALSE(executor.requests()[0].discount);
}

}  // namespace
}  // namespace corvane

// A run's messages quote a set's and a trade's names as text from outside: escaped,
// and cut with their size said, whatever their length.
TEST(SetPlace, QuotesNamesAsTextFromOutside) {
    EXPECT_EQ(corvane::set_and_trade("BOOK-7", "IRS-1"), "Netting set 'BOOK-7', trade 'IRS-1'");
    EXPECT_EQ(corvane::set_and_trade(std::string("S\0T", 3), "I\n"), "Netting set 'S\\x00T', trade 'I\\x0a'");
    const std::string huge(1'000'000, 'x');
    for (const std::string& place : {corvane::set_place(huge), corvane::set_and_trade("S", huge)}) {
        EXPECT_LT(place.size(), 500u);
        EXPECT_NE(place.find("... (1000000 characters)"), std::string::npos) << place;
    }
}
