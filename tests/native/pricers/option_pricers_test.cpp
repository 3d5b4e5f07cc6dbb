/*
 * Tests the pricers of rate futures, caps and floors, single caplets and equity options against
 * values worked out by hand or by a second route. The tests build a small market of flat curves,
 * volatility surfaces and fixings, turn it into a ValuationState and pass that to a pricer, which
 * leaves its price in the state on success. Sensitivities are compared with finite differences,
 * for which a plain function revalues the same position on a bumped market; contract and pricer
 * setup must agree between the two. Failure cases pin the full error text, and check that no price
 * is kept or that recording is off.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "indices/rate_index.hpp"
#include "models/closedforms/black.hpp"
#include "pricer_test_support.hpp"
#include "pricers/options/black_price.hpp"
#include "pricers/options/cap_floor_pricer.hpp"
#include "pricers/options/equity_option_pricer.hpp"
#include "pricers/rates/rate_futures_pricer.hpp"

namespace corvane {
namespace {

using namespace testing;

// The second index only serves as a collateral curve: its flat rate differs from the first one's,
// so a test can tell the discounting curve from the forecasting one.
const MarketIndex sofr(MarketIndex::Tag::SOFR);
const MarketIndex ois(MarketIndex::Tag::SOFRCompounded);
const MarketIndex acme = MarketIndex::equity("ACME");

Date months(int n) { return reference.advance(n, TimeUnit::Months); }
// Expected values use this closed form in place of the curve object, so it has to follow the same
// convention as the flat curves: continuous compounding on Actual365. At 3% the factor for
// months(12), 365 days, is exp(-0.03), about 0.9704.
double df(double rate, Date date) { return std::exp(-rate * year_fraction(DayCounter::Actual365, reference, date)); }

// ---- Rate futures ----

RateFutures futures(Date start, Date end, double quoted_price = 95.0) {
    // The quoted price has a default because it does not enter the model value; the first futures
    // test varies it to show that.
    return RateFutures{"FUT", sofr, quoted_price, 2500.0,
                       RateDefinition{DayCounter::Actual360, Compounding::Simple, Frequency::Annual}, start, end};
}

TEST(RateFuturesPricer, PriceIsOneHundredLessTheForward) {
    // A curve whose simple Actual360 forward over the first year is exactly 3%.
    const Date end = months(12);
    // Inverts the simple forward formula: 365 days give a year fraction of 365/360, so the factor
    // is 1 / (1 + 0.03 * 1.01389), about 0.97048. Reading the forward back from the curve gives
    // 3%, hence a price of 100 - 3 = 97.
    const double factor = 1.0 / (1.0 + 0.03 * year_fraction(DayCounter::Actual360, reference, end));
    const Market three_percent{{CurveInput{CurveKind::Discount, sofr, {reference, end}, {1.0, factor}, {"F_ref", "F_1Y"}}},
                               {}, {}, {}};
    const RateFuturesPricer pricer;
    // Two quotes on either side of 97 must give the same value, since the price comes from the
    // curve alone.
    for (const double quoted : {90.0, 99.0}) {
        ValuationState state = state_of(three_percent);
        EXPECT_NEAR(*pricer.value(futures(reference, end, quoted), state), 97.0, 1e-12);
    }
    // A period that starts after the evaluation date needs the curve and nothing else in the
    // element list.
    EXPECT_EQ(*pricer.market_data_request(futures(months(3), end), reference)->elements,
              (std::vector<MarketDataElement>{{MarketDataElementKind::DiscountCurve, sofr}}));
    ValuationState empty;
    EXPECT_EQ(pricer.value(futures(reference, end), empty).error().to_string(),
              "Not found error: MarketDataResponse not available.");
}

// Revalues one contract on whatever market it is given. The dates must stay equal to those in the
// sensitivities test below, or the finite differences would belong to another contract.
double futures_value(const Market& market) {
    ValuationState state = state_of(market);
    return *RateFuturesPricer().value(futures(months(3), months(6)), state);
}

TEST(RateFuturesPricer, SensitivitiesAloneValueFirst) {
    const Market market{{flat_curve(CurveKind::Discount, sofr, "SOFR", 0.03)}, {}, {}, {}};
    ValuationState state = state_of(market);
    // No call to value comes before this one: sensitivities has to run the valuation itself, and
    // the check on state.price shows that the price it found stays in the state.
    const Result<Sensitivities> sensitivities = RateFuturesPricer().sensitivities(futures(months(3), months(6)), state);
    ASSERT_TRUE(sensitivities.ok()) << sensitivities.error().to_string();
    ASSERT_TRUE(state.price.has_value());
    expect_matches_finite_differences(*sensitivities, market, futures_value, 1e-7, 1e-5);
}

// The next business day of the SOFR calendar and the days to it.
Date next_business_day(const Calendar& calendar, Date day) {
    // The day moves before it is tested, so a business day gives the following one and never
    // itself. The loops below rely on this to advance; from a Friday the result is Monday unless
    // that is a holiday.
    do day = day.add_days(1);
    while (!calendar.is_business_day(day));
    return day;
}

// days_between takes the later date first, so the arguments are swapped here to let callers write
// days(start, end) and get a positive count.
double days(Date from, Date to) { return static_cast<double>(Date::days_between(to, from)); }

// A contract inside its period: the elapsed days compound their stored fixings (the
// day's own when known), the rest grows on the curve. On a term index the period's
// rate is the fixing of its start.
TEST(RateFuturesPricer, RunningContractCompoundsItsFixings) {
    const Market curve{{flat_curve(CurveKind::Discount, sofr, "SOFR", 0.03)}, {}, {}, {}};
    const Calendar calendar = rate_index_of(MarketIndex::Tag::SOFR).calendar();
    // Ten calendar days before 2025-01-02 is Monday 2024-12-23, so the elapsed part crosses a
    // weekend and the year end.
    const Date start = reference.advance(-10, TimeUnit::Days);
    const Date end = Date::from_ymd(2025, 3, 3);  // a business day: the curve's days telescope
    std::vector<FixingRequirement> expected_fixings;
    Market fixed = curve;
    double growth = 1.0;
    for (Date day = start; day < reference; day = next_business_day(calendar, day)) {
        // The size is read before the push below, so the rates run 0.0400, 0.0401 and so on. As
        // each day differs from the last, reading a neighbour's fixing or skipping one changes the
        // growth.
        const double rate = 0.04 + 0.0001 * static_cast<double>(expected_fixings.size());
        fixed.fixings.push_back({sofr, day, rate, ""});
        expected_fixings.push_back({sofr, day, false});
        // A fixing earns simple interest until the next business day: one on a Friday before an
        // ordinary Monday counts three days, a factor of 1 + rate * 3 / 360.
        growth *= 1.0 + rate * days(day, next_business_day(calendar, day)) / 360.0;
    }
    // The evaluation day's own fixing is the one requirement marked true. The first valuation
    // below succeeds without it, whereas an absent past fixing is an error, as the term index case
    // shows.
    expected_fixings.push_back({sofr, reference, true});
    const RateFuturesPricer pricer;
    EXPECT_EQ(*pricer.market_data_request(futures(start, end), reference)->fixings, expected_fixings);

    const double accrual = days(start, end) / 360.0;
    // Growth from the evaluation date to the end, read off the curve; the first factor is 1. The
    // product of elapsed and future growth, less 1 and divided by the accrual of 70/360, is the
    // annual rate that is taken from 100.
    const double ahead = df(0.03, reference) / df(0.03, end);
    ValuationState state = state_of(fixed);
    EXPECT_NEAR(*pricer.value(futures(start, end), state), 100.0 - 100.0 * (growth * ahead - 1.0) / accrual, 1e-9);
    // The day's fixing, once known, replaces the curve's first day.
    fixed.fixings.push_back({sofr, reference, 0.05, ""});
    // With today's fixing known, the curve takes over only at the next business day. Starting it
    // at the evaluation date as well would count today's interest twice.
    const Date next = next_business_day(calendar, reference);
    const double with_today = growth * (1.0 + 0.05 * days(reference, next) / 360.0) *
                              df(0.03, next) / df(0.03, end);
    ValuationState today = state_of(fixed);
    EXPECT_NEAR(*pricer.value(futures(start, end), today), 100.0 - 100.0 * (with_today - 1.0) / accrual, 1e-9);

    // TermSOFR3m: the fixing of the period's start, a Saturday fixing on the Friday before.
    const MarketIndex term(MarketIndex::Tag::TermSOFR3m);
    RateFutures on_term = futures(Date::from_ymd(2024, 11, 16), Date::from_ymd(2025, 2, 16));
    on_term.market_index = term;
    EXPECT_EQ(*pricer.market_data_request(on_term, reference)->fixings,
              (std::vector<FixingRequirement>{{term, Date::from_ymd(2024, 11, 15), false}}));
    const Market term_fixed{{flat_curve(CurveKind::Discount, term, "TERM", 0.03)},
                            {},
                            {{term, Date::from_ymd(2024, 11, 15), 0.0455, ""}},
                            {}};
    ValuationState term_state = state_of(term_fixed);
    // A term rate is one number for the whole period, so nothing is compounded or read from the
    // curve: 100 - 100 * 0.0455 = 95.45.
    EXPECT_NEAR(*pricer.value(on_term, term_state), 95.45, 1e-12);
    // The curve is there but the past fixing is not. The pricer reports the absent fixing and does
    // not fall back on a forward.
    ValuationState missing = state_of(Market{{flat_curve(CurveKind::Discount, term, "TERM", 0.03)}, {}, {}, {}});
    EXPECT_EQ(pricer.value(on_term, missing).error().to_string(),
              "Not found error: Fixing for index TermSOFR3m on date 2024-11-15 not found.");
}

// The running counterpart of futures_value, with the dates used by the test below.
double running_futures_value(const Market& market) {
    ValuationState state = state_of(market);
    return *RateFuturesPricer().value(futures(reference.advance(-10, TimeUnit::Days), months(3)), state);
}

TEST(RateFuturesPricer, RunningContractSensitivitiesAreTheCurvePartOnly) {
    Market market{{flat_curve(CurveKind::Discount, sofr, "SOFR", 0.03)}, {}, {}, {}};
    const Calendar calendar = rate_index_of(MarketIndex::Tag::SOFR).calendar();
    // The loop stops before the evaluation date, so today's rate still comes from the curve. The
    // stored fixings stay constant under curve bumps and act only as a fixed growth factor on the
    // part ahead.
    for (Date day = reference.advance(-10, TimeUnit::Days); day < reference; day = next_business_day(calendar, day)) {
        market.fixings.push_back({sofr, day, 0.045, ""});
    }
    ValuationState state = state_of(market);
    const Result<Sensitivities> sensitivities =
        RateFuturesPricer().sensitivities(futures(reference.advance(-10, TimeUnit::Days), months(3)), state);
    ASSERT_TRUE(sensitivities.ok()) << sensitivities.error().to_string();
    expect_matches_finite_differences(*sensitivities, market, running_futures_value, 1e-7, 1e-5);
}

// ---- Caps, floors, caplets, floorlets ----

Market cap_market() {
    // The curves differ by half a percent so that a mix-up of discounting and forecasting shows in
    // the value. The surface has two expiries by two strikes, four volatility inputs in all, and
    // the fixings are left empty for a test to fill in.
    return Market{{flat_curve(CurveKind::Discount, sofr, "SOFR", 0.03), flat_curve(CurveKind::Discount, ois, "OIS", 0.025)},
                  {{sofr, "CAPVOL",
                    {{Period(1, TimeUnit::Years), 0.02, 0.30}, {Period(1, TimeUnit::Years), 0.04, 0.25},
                     {Period(3, TimeUnit::Years), 0.02, 0.28}, {Period(3, TimeUnit::Years), 0.04, 0.22}}}},
                  {},
                  {}};
}

// The value scales with the 1e6 of the position. The notional given to the builder is not
// multiplied in again: the first cap test gets the same total from caplets that carry 1e6 only in
// their position.
CapFloorPosition cap(Date start, Date maturity, double strike, CapFloorType type = CapFloorType::Cap,
                     Side side = Side::LongReceive) {
    MakeCapFloor builder;
    builder.strike = strike;
    builder.notional = 1e6;
    builder.identifier = "CAP";
    builder.market_index = sofr;
    builder.start_date = start;
    builder.maturity_date = maturity;
    builder.cap_floor_type = type;
    builder.currency = Currency::USD;
    return CapFloorPosition{*make_cap_floor(builder), 1e6, reference, side};
}

// The start date serves as fixing date too, and the end date as payment date, so there is neither
// a fixing lag nor a payment delay to allow for in the expected values.
CapletFloorletPosition caplet(Strike strike, Date start, Date end,
                              CapletFloorletType type = CapletFloorletType::Caplet) {
    return CapletFloorletPosition{CapletFloorlet{strike, "CPL", sofr, start, start, end, end, type, Currency::USD}, 1e6,
                                  reference, Side::LongReceive};
}

TEST(CapFloorPricer, CapIsTheSumOfItsCapletsUnderBlack) {
    const CapFloorPosition two_years = cap(months(3), months(24), 0.03);
    CapFloorPricer pricer;
    ValuationState state = state_of(cap_market());
    const double cap_value = *pricer.value(two_years, state);
    double sum = 0.0;
    // The caplets come from the cap itself and each is valued in a fresh state, so the sum owes
    // nothing to a price or tape left over from the cap's own valuation.
    for (const CapletFloorlet& piece : two_years.instrument.caplets) {
        ValuationState caplet_state = state_of(cap_market());
        sum += *CapletFloorletPricer().value(CapletFloorletPosition{piece, 1e6, reference, Side::LongReceive},
                                             caplet_state);
    }
    EXPECT_NEAR(cap_value, sum, 1e-8);
    EXPECT_GT(cap_value, 0.0);
    // A sold cap is worth minus the bought one, whenever either was traded.
    EXPECT_EQ(*pricer.value(cap(months(3), months(24), 0.03, CapFloorType::Cap, Side::PayShort), state), -cap_value);
    // Only the trade date moves. The first caplet starts three months after the evaluation date,
    // so all of them are still options and the value has to be equal to the last bit.
    CapFloorPosition seasoned = two_years;
    seasoned.trade_date = reference.advance(-6, TimeUnit::Months);
    EXPECT_EQ(*pricer.value(seasoned, state), cap_value);

    // One caplet by hand: forward and discount from the curve, volatility from the surface.
    const CapletFloorletPosition one = caplet(Strike::absolute(0.03), months(12), months(15));
    const CurveElement* curve = *MarketDataResponse::curve(state.response, sofr);
    const double forward = curve->borrow()->forward_rate(months(12), months(15), {DayCounter::Actual360, Compounding::Simple, Frequency::Annual})->v();
    const double volatility =
        (*MarketDataResponse::volatility_surface(state.response, sofr))->borrow()->volatility_at_date(months(12), 0.03)->v();
    // Two day counts meet here. Accrual and time to expiry run on Actual360, 90/360 = 0.25 and
    // 365/360 = 1.0139, while the discount factor to month 15 uses 455/365. The forward and the
    // volatility are undiscounted inputs to Black, so the discount enters once, as a factor at the
    // payment date.
    const double expected = 1e6 * year_fraction(DayCounter::Actual360, months(12), months(15)) * df(0.03, months(15)) *
                            *black_price_plain(forward, 0.03, volatility,
                                               year_fraction(DayCounter::Actual360, reference, months(12)));
    EXPECT_NEAR(*CapletFloorletPricer().value(one, state), expected, 1e-8);
    EXPECT_FALSE(is_recording());

    // Atm is the forward; Relative scales it.
    const double atm = *CapletFloorletPricer().value(caplet(Strike::atm(), months(12), months(15)), state);
    EXPECT_NEAR(atm, *CapletFloorletPricer().value(caplet(Strike::absolute(forward), months(12), months(15)), state), 1e-9);
    // For a caplet 0.1 means ten percent above the forward, a strike of 1.1 times it. Equity
    // options treat a relative strike differently: there the number is added to the forward.
    const double relative = *CapletFloorletPricer().value(caplet(Strike::relative(0.1), months(12), months(15)), state);
    EXPECT_NEAR(relative,
                *CapletFloorletPricer().value(caplet(Strike::absolute(1.1 * forward), months(12), months(15)), state),
                1e-9);

    // A cap without caplets is worth nothing.
    CapFloorPosition empty = two_years;
    empty.instrument.caplets.clear();
    EXPECT_EQ(*pricer.value(empty, state), 0.0);
}

TEST(CapFloorPricer, PolicyDiscountsWhileTheIndexForecasts) {
    CapletFloorletPricer pricer;
    ValuationState state = state_of(cap_market());
    const CapletFloorletPosition floorlet =
        caplet(Strike::absolute(0.035), months(12), months(15), CapletFloorletType::Floorlet);
    const double own = *pricer.value(floorlet, state);
    pricer.set_discount_policy(std::make_unique<SingleCurveCSADiscountPolicy>(ois, Currency::USD));
    const double collateralised = *pricer.value(floorlet, state);
    // The policy leaves forward and volatility alone, so the two values differ only by the ratio
    // of the discount factors at payment: exp(0.005 * 455 / 365), about 1.0062.
    EXPECT_NEAR(collateralised, own * df(0.025, months(15)) / df(0.03, months(15)), 1e-9);

    const std::vector<MarketDataElement> two{{MarketDataElementKind::DiscountCurve, sofr},
                                             {MarketDataElementKind::VolatilitySurface, sofr}};
    EXPECT_EQ(*CapFloorPricer().market_data_request(cap(months(3), months(24), 0.03).instrument, reference).elements, two);
    // A policy that points at the index's own curve must not list that curve twice, so the request
    // equals the one without a policy.
    CapFloorPricer own_collateral;
    own_collateral.set_discount_policy(std::make_unique<SingleCurveCSADiscountPolicy>(sofr, Currency::USD));
    const MarketDataRequest same = own_collateral.market_data_request(cap(months(3), months(24), 0.03).instrument, reference);
    EXPECT_EQ(*same.elements, two);
    // The fixings list is present but empty, because every caplet of this cap starts after the
    // evaluation date.
    EXPECT_TRUE(same.fixings.has_value() && same.fixings->empty());
    std::vector<MarketDataElement> three = two;
    // A separate collateral curve is appended after the index's curve and surface; the comparison
    // is of vectors, so the order counts.
    three.push_back({MarketDataElementKind::DiscountCurve, ois});
    EXPECT_EQ(*pricer.market_data_request(floorlet.instrument, reference).elements, three);
}

TEST(CapFloorPricer, Failures) {
    // The helper fixes the index to SOFR, so the equity index is put in afterwards; the forward
    // cannot be formed without a rate index.
    CapletFloorletPosition equity_caplet = caplet(Strike::absolute(0.03), months(12), months(15));
    equity_caplet.instrument.market_index = acme;
    struct Case {
        const char* name;
        CapletFloorletPosition position;
        bool with_response;
        std::string error;
    };
    // Every failure names the caplet, the surface and the expiry.
    const std::string context = "pricing CapletFloorlet 'CPL' with volatility surface ";
    const Case cases[] = {
        {"index not a rate index", equity_caplet, true,
         context + "EQ:ACME at expiry 2026-01-02: Invalid value error: Index is not rate index"},
        {"negative strike", caplet(Strike::absolute(-0.01), months(12), months(15)), true,
         context + "SOFR at expiry 2026-01-02: Invalid value error: strike must be positive"},
        {"no response", caplet(Strike::absolute(0.03), months(12), months(15)), false,
         context + "SOFR at expiry 2026-01-02: Not found error: MarketDataResponse not available."},
    };
    for (const Case& c : cases) {
        ValuationState state = state_of(cap_market());
        // Dropping the response leaves the evaluation side of the state as it was, so the error
        // comes from the absent market data alone.
        if (!c.with_response) state.response.reset();
        const Result<double> value = CapletFloorletPricer().value(c.position, state);
        ASSERT_FALSE(value.ok()) << c.name;
        EXPECT_EQ(value.error().to_string(), c.error) << c.name;
        // A failed valuation must not leave a price behind, since a later call for sensitivities
        // would take a stored price as already computed.
        EXPECT_FALSE(state.price.has_value()) << c.name;
    }
}

// A caplet fixing on the evaluation date whose fixing is not yet known has no time
// left: it is worth its intrinsic value on the forward, discounted.
TEST(CapFloorPricer, CapletFixingTodayIsWorthItsIntrinsicValue) {
    ValuationState state = state_of(cap_market());
    const CurveElement* curve = *MarketDataResponse::curve(state.response, sofr);
    const double forward =
        curve->borrow()->forward_rate(reference, months(3), {DayCounter::Actual360, Compounding::Simple, Frequency::Annual})->v();
    const double scale = 1e6 * year_fraction(DayCounter::Actual360, reference, months(3)) * df(0.03, months(3));
    // The forward is about 0.0297, between the two strikes. Each option type is therefore in the
    // money at one strike and worth zero at the other, which tests both sides of the max.
    for (const double strike : {0.02, 0.04}) {
        for (const auto type : {CapletFloorletType::Caplet, CapletFloorletType::Floorlet}) {
            const double exercise = type == CapletFloorletType::Caplet ? forward - strike : strike - forward;
            const Result<double> value =
                CapletFloorletPricer().value(caplet(Strike::absolute(strike), reference, months(3), type), state);
            ASSERT_TRUE(value.ok()) << value.error().to_string();
            EXPECT_NEAR(*value, scale * std::max(exercise, 0.0), 1e-8) << strike;
        }
    }
    // A cap starting today: its first caplet is that intrinsic value, the rest options.
    const CapFloorPosition from_today = cap(reference, months(24), 0.02);
    const double whole = *CapFloorPricer().value(from_today, state);
    double rest = 0.0;
    // Starts at 1, since the caplet at index 0 fixes today and is compared by hand below.
    for (std::size_t i = 1; i < from_today.instrument.caplets.size(); ++i) {
        rest += *CapletFloorletPricer().value(
            CapletFloorletPosition{from_today.instrument.caplets[i], 1e6, reference, Side::LongReceive}, state);
    }
    // No max is needed: the strike of 0.02 lies below the forward of about 0.0297, so the first
    // caplet is in the money.
    EXPECT_NEAR(whole, scale * (forward - 0.02) + rest, 1e-8);
}

// A flat surface of normal volatilities prices with Bachelier, at any forward and
// strike; Black refuses a forward or a strike that is not positive instead of a NaN.
Market negative_rate_market(VolatilityType type, double volatility) {
    // All four nodes carry the same volatility, so the tests can put that number straight into the
    // formula without reading the surface. The strikes begin at -0.01 to take in negative ones.
    return Market{{flat_curve(CurveKind::Discount, sofr, "SOFR", -0.005)},
                  {{sofr, "CAPVOL",
                    {{Period(1, TimeUnit::Years), -0.01, volatility}, {Period(1, TimeUnit::Years), 0.02, volatility},
                     {Period(3, TimeUnit::Years), -0.01, volatility}, {Period(3, TimeUnit::Years), 0.02, volatility}},
                    type}},
                  {},
                  {}};
}

double bachelier(double forward, double strike, double volatility, double time, bool call) {
    // Only the difference of forward and strike enters, so either may be negative, but volatility
    // and time must be positive or the division below fails. Half of erfc(-x / sqrt(2)) is the
    // normal distribution at x, and w turns the call into the put. With forward equal to strike
    // the result is s / sqrt(2 pi): for 0.01 and 365/360 years about 0.00402.
    const double s = volatility * std::sqrt(time);
    const double d = (forward - strike) / s;
    const double w = call ? 1.0 : -1.0;
    return w * (forward - strike) * 0.5 * std::erfc(-w * d / std::sqrt(2.0)) +
           s * std::exp(-0.5 * d * d) / std::sqrt(2.0 * std::numbers::pi);
}

TEST(CapFloorPricer, NormalVolatilitiesPriceWithBachelierAtAnyRate) {
    const Market normal = negative_rate_market(VolatilityType::Normal, 0.01);
    ValuationState state = state_of(normal);
    const CurveElement* curve = *MarketDataResponse::curve(state.response, sofr);
    const double forward =
        curve->borrow()->forward_rate(months(12), months(15), RateDefinition{DayCounter::Actual360, Compounding::Simple,
                                                                          Frequency::Annual})->v();
    // Stops the test if the forward is not below zero, since then it would no longer cover
    // negative rates. On this curve it is about -0.0049.
    ASSERT_LT(forward, 0.0);
    const double time = year_fraction(DayCounter::Actual360, reference, months(12));
    const double accrual = year_fraction(DayCounter::Actual360, months(12), months(15));
    // A positive, a zero and a negative strike, each above the forward: the caplets are out of the
    // money and the floorlets in the money.
    for (const double strike : {0.005, 0.0, -0.002}) {
        for (const auto type : {CapletFloorletType::Caplet, CapletFloorletType::Floorlet}) {
            const double expected = 1e6 * accrual * df(-0.005, months(15)) *
                                    bachelier(forward, strike, 0.01, time, type == CapletFloorletType::Caplet);
            const Result<double> value =
                CapletFloorletPricer().value(caplet(Strike::absolute(strike), months(12), months(15), type), state);
            ASSERT_TRUE(value.ok()) << value.error().to_string();
            EXPECT_NEAR(*value, expected, 1e-8) << strike;
        }
    }
    const Market lognormal = negative_rate_market(VolatilityType::Black, 0.2);
    ValuationState black_state = state_of(lognormal);
    // The strike is positive here, so the refusal is due to the negative forward alone.
    EXPECT_EQ(CapletFloorletPricer().value(caplet(Strike::absolute(0.005), months(12), months(15)), black_state)
                  .error()
                  .to_string(),
              "pricing CapletFloorlet 'CPL' with volatility surface SOFR at expiry 2026-01-02: Invalid value error: "
              "forward must be positive");
    // Now both forward and strike are below zero and the message names the strike, which shows
    // that the strike is checked first.
    EXPECT_EQ(CapletFloorletPricer().value(caplet(Strike::absolute(-0.005), months(12), months(15)), black_state)
                  .error()
                  .to_string(),
              "pricing CapletFloorlet 'CPL' with volatility surface SOFR at expiry 2026-01-02: Invalid value error: "
              "strike must be positive");
}

// A sold floor struck at zero on negative rates, so the minus sign of the side has to reach the
// sensitivities as well. The last caplet fixes at month 33, and the fixing dates thus lie on both
// sides of the one-year expiry of the surface.
double normal_floor_value(const Market& market) {
    ValuationState state = state_of(market);
    return *CapFloorPricer().value(cap(months(3), months(36), 0.0, CapFloorType::Floor, Side::PayShort), state);
}

TEST(CapFloorPricer, NormalSensitivitiesMatchFiniteDifferences) {
    ValuationState state = state_of(negative_rate_market(VolatilityType::Normal, 0.01));
    const Result<Sensitivities> sensitivities =
        CapFloorPricer().sensitivities(cap(months(3), months(36), 0.0, CapFloorType::Floor, Side::PayShort), state);
    ASSERT_TRUE(sensitivities.ok()) << sensitivities.error().to_string();
    expect_matches_finite_differences(*sensitivities, negative_rate_market(VolatilityType::Normal, 0.01),
                                      normal_floor_value, 1e-7, 1e-5);
}

// A cap traded before the evaluation date: caplets paid by it (today included) add
// nothing and need no fixing, the fixed ones pay their intrinsic value on the stored
// fixing (today's when it is known), the others are options from today.
TEST(CapFloorPricer, SeasonedCapPaysItsFixedCaplets) {
    // Quarters ending five days after the reference date's: the caplet fixed at
    // 2024-10-07 pays after the reference date.
    const Date shift_end = months(12).add_days(5);
    // The quarters start on 2024-04-07. The first two caplets pay by 2024-10-07 and are settled,
    // the third fixes on that day and pays on 2025-01-07, and the other four fix after the
    // evaluation date.
    const CapFloorPosition seasoned = cap(months(-9).add_days(5), shift_end, 0.03);
    // The count and the fixing date are asserted before index 2 is relied on; another schedule
    // would make the sums below compare the wrong caplets.
    ASSERT_EQ(seasoned.instrument.caplets.size(), 7u);
    const Date fixed_start = seasoned.instrument.caplets[2].fixing_date;
    ASSERT_EQ(fixed_start, Date::from_ymd(2024, 10, 7));
    EXPECT_EQ(*CapFloorPricer().market_data_request(seasoned.instrument, reference).fixings,
              (std::vector<FixingRequirement>{{sofr, fixed_start, false}}));
    Market fixed = cap_market();
    // Only the third caplet's fixing is supplied. The valuation would fail if the two settled
    // caplets asked for theirs.
    fixed.fixings = {{sofr, fixed_start, 0.045, ""}};
    ValuationState state = state_of(fixed);
    const double value = *CapFloorPricer().value(seasoned, state);
    // The caplets still to fix, valued one by one.
    const auto options_from = [&](const CapFloorPosition& cap, std::size_t first) {
        // Each caplet gets its own state on the market named fixed. The lambda also serves the
        // second cap below, whose market differs from that one only in its fixings; this does no
        // harm, as the caplets summed fix after the evaluation date and read none.
        double sum = 0.0;
        for (std::size_t i = first; i < cap.instrument.caplets.size(); ++i) {
            ValuationState caplet_state = state_of(fixed);
            sum += *CapletFloorletPricer().value(
                CapletFloorletPosition{cap.instrument.caplets[i], 1e6, reference, Side::LongReceive}, caplet_state);
        }
        return sum;
    };
    const Date fixed_end = seasoned.instrument.caplets[2].payment_date;
    // The rate is known, so the payoff is certain and only discounted: 92/360 * 0.015 * 1e6 is
    // about 3833, times the factor for the five days to payment.
    const double fixed_caplet =
        1e6 * year_fraction(DayCounter::Actual360, fixed_start, fixed_end) * (0.045 - 0.03) * df(0.03, fixed_end);
    EXPECT_NEAR(value, fixed_caplet + options_from(seasoned, 3), 1e-8);

    // Without that fixing the cap cannot be valued.
    ValuationState missing_state = state_of(cap_market());
    // The expiry in the message is the fixing date of the caplet that failed, not a date of the
    // whole cap, which leads straight to the fixing to supply.
    EXPECT_EQ(CapFloorPricer().value(seasoned, missing_state).error().to_string(),
              "pricing CapFloor 'CAP' with volatility surface SOFR at expiry 2024-10-07: Not found error: Fixing for "
              "index SOFR on date 2024-10-07 not found.");

    // Quarters ending on the reference date: the caplet paying today is settled, the
    // one fixing today pays on today's fixing when it is known, else its intrinsic
    // value on the forward.
    const CapFloorPosition on_quarters = cap(months(-9), months(12), 0.03);
    // The caplet that ends today asks for no fixing, and the one that starts today asks for its
    // own with the flag set to true, as it can be valued without it.
    EXPECT_EQ(*CapFloorPricer().market_data_request(on_quarters.instrument, reference).fixings,
              (std::vector<FixingRequirement>{{sofr, reference, true}}));
    const double scale = 1e6 * year_fraction(DayCounter::Actual360, reference, months(3)) * df(0.03, months(3));
    Market today_known = cap_market();
    today_known.fixings = {{sofr, reference, 0.035, ""}};
    ValuationState known_state = state_of(today_known);
    // Caplets 0 to 2 are settled and caplet 3 fixes today, so the options begin at index 4. The
    // known fixing pays 0.005 on 0.25 years of 1e6, 1250 before discounting.
    EXPECT_NEAR(*CapFloorPricer().value(on_quarters, known_state),
                scale * (0.035 - 0.03) + options_from(on_quarters, 4), 1e-8);
    ValuationState unknown_state = state_of(cap_market());
    const double forward = (*MarketDataResponse::curve(unknown_state.response, sofr))
                               ->borrow()
                               ->forward_rate(reference, months(3),
                                              {DayCounter::Actual360, Compounding::Simple, Frequency::Annual})
                               ->v();
    // Without the fixing the forward stands in. At about 0.0297 it lies just under the strike of
    // 0.03, so the max gives zero and the whole value comes from the later caplets.
    EXPECT_NEAR(*CapFloorPricer().value(on_quarters, unknown_state),
                scale * std::max(forward - 0.03, 0.0) + options_from(on_quarters, 4), 1e-8);
}

// Values a floor, whatever the name says. It has to repeat the policy and the position of the
// sensitivities test below, as the bumped values are compared with that test's results.
double cap_value(const Market& market) {
    CapFloorPricer pricer;
    pricer.set_discount_policy(std::make_unique<SingleCurveCSADiscountPolicy>(ois, Currency::USD));
    ValuationState state = state_of(market);
    return *pricer.value(cap(months(3), months(36), 0.03, CapFloorType::Floor), state);
}

TEST(CapFloorPricer, SensitivitiesListDiscountThenForwardThenSurface) {
    CapFloorPricer pricer;
    pricer.set_discount_policy(std::make_unique<SingleCurveCSADiscountPolicy>(ois, Currency::USD));
    ValuationState state = state_of(cap_market());
    const Result<Sensitivities> sensitivities =
        pricer.sensitivities(cap(months(3), months(36), 0.03, CapFloorType::Floor), state);
    ASSERT_TRUE(sensitivities.ok()) << sensitivities.error().to_string();
    // Labels follow the order discount, forward, surface: each curve brings six, counting its
    // reference point, so the second curve starts at 6 and the surface at 12. With four surface
    // nodes the total is 16.
    EXPECT_EQ(sensitivities->labels().front(), "OIS_ref");
    EXPECT_EQ(sensitivities->labels()[6], "SOFR_ref");
    EXPECT_EQ(sensitivities->labels()[12], "CAPVOL_1_0.020000");
    EXPECT_EQ(sensitivities->labels().size(), 16u);
    expect_matches_finite_differences(*sensitivities, cap_market(), cap_value, 1e-7, 1e-5);

    // Without a policy the one curve appears once.
    ValuationState own = state_of(cap_market());
    // When one curve both discounts and forecasts, its effects are added up under one set of
    // labels: six for the curve and four for the surface.
    EXPECT_EQ(CapFloorPricer().sensitivities(cap(months(3), months(36), 0.03), own)->labels().size(), 10u);
}

// ---- Equity options ----

Market equity_market() {
    // The order matters to the tests: the dividend curve and the fixing of the evaluation date
    // come last, so that pop_back can remove them. The earlier fixing of 98 would show up in the
    // value if the wrong day were read. On the surface a strike of 100 lies midway between 90 and
    // 110, which gives a volatility of 0.225.
    return Market{{flat_curve(CurveKind::Discount, acme, "EQDISC", 0.03), flat_curve(CurveKind::Dividend, acme, "DIV", 0.01)},
                  {{acme, "EQVOL",
                    {{Period(1, TimeUnit::Years), 0.0, 0.30}, {Period(1, TimeUnit::Years), 90.0, 0.25},
                     {Period(1, TimeUnit::Years), 110.0, 0.20}}}},
                  {{acme, reference.advance(-1, TimeUnit::Days), 98.0, ""}, {acme, reference, 100.0, "EQ:ACME"}},
                  {}};
}

EquityOptionPosition equity_option(Strike strike, OptionType type, Side side = Side::LongReceive,
                                   Date trade_date = reference) {
    // The position holds 10 units, the factor at the end of each expected value. The option's
    // Actual360 sets the time to expiry, while the curves keep their own day count.
    return EquityOptionPosition{
        EquityEuropeanOption{strike, "EQO", acme, months(12), type, DayCounter::Actual360, Currency::USD}, 10.0,
        trade_date, side};
}

TEST(EquityOptionPricer, BlackOnTheDividendAdjustedForward) {
    const double discount = df(0.03, months(12));
    // The expiry is exactly 365 days away, so this is 100 * exp(-0.01 + 0.03), about 102.02:
    // dividends lower the forward and interest raises it.
    const double forward = 100.0 * df(0.01, months(12)) / discount;
    const double time = year_fraction(DayCounter::Actual360, reference, months(12));
    const EquityOptionPricer pricer;
    ValuationState state = state_of(equity_market());
    const double call = *pricer.value(equity_option(Strike::absolute(100.0), OptionType::Call), state);
    // The pricer keeps the spot it found in the state, which the failure cases use to tell how far
    // a valuation got.
    EXPECT_EQ(state.spot->v(), 100.0);
    EXPECT_NEAR(call, discount * *black_price_plain(forward, 100.0, 0.225, time) * 10.0, 1e-10);
    const double put = *pricer.value(equity_option(Strike::absolute(100.0), OptionType::Put), state);
    // Call less put does not depend on volatility, so this holds the forward and the discount
    // factor on their own: 0.97045 * 2.0201 * 10, about 19.60.
    EXPECT_NEAR(call - put, discount * (forward - 100.0) * 10.0, 1e-10);
    // Relative adds to the forward, ATM strikes at it; on this surface of absolute
    // strikes both read the smile at the strike they price at (between 90 and 110).
    const auto smile = [](double strike) { return 0.25 - 0.05 * (strike - 90.0) / 20.0; };
    // The strike is about 102.02 + 5 = 107.02, where the smile gives 0.25 - 0.05 * 17.02 / 20,
    // about 0.2075. At the money the same line gives about 0.2199.
    const double relative = *pricer.value(equity_option(Strike::relative(5.0), OptionType::Call), state);
    EXPECT_NEAR(relative,
                discount * *black_price_plain(forward, forward + 5.0, smile(forward + 5.0), time) * 10.0, 1e-10);
    const double atm = *pricer.value(equity_option(Strike::atm(), OptionType::Call), state);
    EXPECT_NEAR(atm, discount * *black_price_plain(forward, forward, smile(forward), time) * 10.0, 1e-10);
    // A sold option is worth minus the bought one, whenever it was traded: the spot is
    // the fixing on the evaluation date and the time runs from it.
    for (const Date traded : {reference, reference.advance(-200, TimeUnit::Days)}) {
        // The market has no fixing from 200 days back, so taking the spot at the trade date would
        // fail instead of giving this value. The sign change must be exact.
        EXPECT_EQ(*pricer.value(equity_option(Strike::absolute(100.0), OptionType::Call, Side::PayShort, traded), state),
                  -call);
        EXPECT_EQ(*pricer.value(equity_option(Strike::absolute(100.0), OptionType::Call, Side::LongReceive, traded), state),
                  call);
    }

    // Without a dividend curve the forward is S / DF.
    Market no_dividends = equity_market();
    // Removes the dividend curve, the last in the list. Valuation goes on with no dividend yield,
    // and the forward rises from about 102.02 to 103.05.
    no_dividends.curves.pop_back();
    ValuationState bare = state_of(no_dividends);
    EXPECT_NEAR(*pricer.value(equity_option(Strike::absolute(100.0), OptionType::Call), bare),
                discount * *black_price_plain(100.0 / discount, 100.0, 0.225, time) * 10.0, 1e-10);
}

TEST(EquityOptionPricer, Failures) {
    Market later_fixing = equity_market();
    // Takes away the fixing of the evaluation date and leaves the one of the day before, so the
    // error shows that an older spot is not used in its place.
    later_fixing.fixings.pop_back();
    struct Case {
        const char* name;
        EquityOptionPosition position;
        Market market;
        std::string error;
        // Tells whether the spot is stored by the time of the failure. It is not when the fixing
        // is absent or zero, but a bad strike is refused only after the spot was accepted.
        bool spot_kept;

        Date evaluation_date;
    };
    const Case cases[] = {
        {"no spot on the evaluation date", equity_option(Strike::absolute(100.0), OptionType::Call), later_fixing,
         "Not found error: Fixing for index EQ:ACME on date 2025-01-02 not found.", false, reference},
        {"spot not positive", equity_option(Strike::absolute(100.0), OptionType::Call),
         [] { Market m = equity_market(); m.fixings.back().value = 0.0; return m; }(),
         "Invalid value error: Spot fixing of index EQ:ACME on 2025-01-02 must be positive, got 0", false, reference},
        {"negative strike", equity_option(Strike::absolute(-1.0), OptionType::Call), equity_market(),
         "Invalid value error: strike must be positive", true, reference},
    };
    // Every failure names the option, the surface and the expiry.
    const std::string context = "pricing EquityOption 'EQO' with volatility surface EQ:ACME at expiry 2026-01-02: ";
    for (const Case& c : cases) {
        ValuationState state = state_of(c.market, c.evaluation_date);
        const Result<double> value = EquityOptionPricer().value(c.position, state);
        ASSERT_FALSE(value.ok()) << c.name;
        EXPECT_EQ(value.error().to_string(), context + c.error) << c.name;
        EXPECT_EQ(state.spot.has_value(), c.spot_kept) << c.name;
        EXPECT_FALSE(state.price.has_value()) << c.name;
    }
    ValuationState empty;
    EXPECT_EQ(EquityOptionPricer().value(equity_option(Strike::atm(), OptionType::Call), empty).error().to_string(),
              context + "Not found error: MarketDataResponse not available.");
}

// The discount curve is the policy's (the index's own without a policy), the
// dividend curve is asked for only where the market has one, and the spot is the
// fixing on the evaluation date, whatever the trade date.
TEST(EquityOptionPricer, RequestFollowsThePolicy) {
    // The trade date lies 30 days back, so a request that used it for the spot fixing would differ
    // from the expected one.
    const EquityOptionPosition option =
        equity_option(Strike::atm(), OptionType::Call, Side::LongReceive, reference.advance(-30, TimeUnit::Days));
    // Only the discounting index changes from case to case; dividends and volatility stay with the
    // equity index whatever the policy.
    const auto elements = [](const MarketIndex& discounting) {
        return std::vector<MarketDataElement>{{MarketDataElementKind::DiscountCurve, discounting},
                                              {MarketDataElementKind::DividendCurveIfAvailable, acme},
                                              {MarketDataElementKind::VolatilitySurface, acme}};
    };
    const MarketDataRequest plain = *EquityOptionPricer().market_data_request(option, reference);
    EXPECT_EQ(*plain.elements, elements(acme));
    EXPECT_EQ(*plain.fixings, (std::vector<FixingRequirement>{{acme, reference, false}}));
    EquityOptionPricer own;
    own.set_discount_policy(std::make_unique<SingleCurveCSADiscountPolicy>(acme, Currency::USD));
    // Naming the index's own curve in a policy gives the same request as having no policy.
    EXPECT_EQ(*own.market_data_request(option, reference)->elements, elements(acme));
    EquityOptionPricer other;
    other.set_discount_policy(std::make_unique<SingleCurveCSADiscountPolicy>(sofr, Currency::USD));
    EXPECT_EQ(*other.market_data_request(option, reference)->elements, elements(sofr));
    EquityOptionPricer failing;
    // With this policy the pricer returns no request at all, not one that lacks its discount
    // curve, so a caller has to test the result before reading it.
    failing.set_discount_policy(std::make_unique<FixedIncomeDiscountPolicy>());
    EXPECT_FALSE(failing.market_data_request(option, reference).has_value());
}

// The strike is a parameter here, so the test below binds it in a lambda to get the function of
// the market alone that the comparison needs.
double equity_put_value(const Market& market, double strike) {
    ValuationState state = state_of(market);
    return *EquityOptionPricer().value(equity_option(Strike::absolute(strike), OptionType::Put), state);
}

TEST(EquityOptionPricer, SensitivitiesStartWithTheSpot) {
    // At the money, and so far out of (in) the money that the distribution is flat
    // at 0 (1) in both terms of the formula. The far in-the-money value is large
    // and linear in its inputs: a wider bump keeps the differences clear of rounding.
    struct Case {
        double strike, bump;
    };
    // At a strike of 1e6 the put is worth about 9.7 million, where neighbouring doubles are some
    // 2e-9 apart. Over a bump of 1e-6 that is an error near 2e-3, over 1e-3 only about 2e-6.
    for (const Case c : {Case{100.0, 1e-6}, Case{1e-4, 1e-6}, Case{1e6, 1e-3}}) {
        const double strike = c.strike;
        SCOPED_TRACE(strike);
        ValuationState state = state_of(equity_market());
        const Result<Sensitivities> sensitivities =
            EquityOptionPricer().sensitivities(equity_option(Strike::absolute(strike), OptionType::Put), state);
        ASSERT_TRUE(sensitivities.ok()) << sensitivities.error().to_string();
        // The spot comes first, under the label of its fixing, then three surface nodes, then six
        // discount points, then the dividend curve. Surface before discount curve is the reverse
        // of the order for caps.
        EXPECT_EQ(sensitivities->labels().front(), "EQ:ACME");
        EXPECT_EQ(sensitivities->labels()[1], "EQVOL_1_0.000000");
        EXPECT_EQ(sensitivities->labels()[4], "EQDISC_ref");
        EXPECT_EQ(sensitivities->labels()[10], "DIV_ref");
        expect_matches_finite_differences(
            *sensitivities, equity_market(), [&](const Market& m) { return equity_put_value(m, strike); }, c.bump,
            1e-5);
    }

    ValuationState no_spot = state_of(equity_market());
    // The stored price is a constant that was never recorded. As a price is present, the valuation
    // is not run again, and the backward pass finds no node to start from.
    no_spot.price = DualFwd(1.0);
    EXPECT_EQ(EquityOptionPricer().sensitivities(equity_option(Strike::atm(), OptionType::Put), no_spot).error().to_string(),
              "Node not indexed in tape");
}

// A valuation that fails midway switches recording off all the same.
TEST(OptionPricers, FailedValuationLeavesRecordingOff) {
    // The equity spot is there; every curve and surface is missing.
    const Market no_curves{{}, {}, {{acme, reference, 100.0, ""}}, {}};
    // The pricers take different positions, so each call is wrapped in a function of the state
    // alone and one loop can check them all.
    struct Case {
        const char* name;
        std::function<Result<double>(ValuationState&)> value;
    };
    const Case cases[] = {
        {"rate futures", [](ValuationState& s) { return RateFuturesPricer().value(futures(months(3), months(6)), s); }},
        {"cap", [](ValuationState& s) { return CapFloorPricer().value(cap(months(3), months(24), 0.03), s); }},
        {"caplet",
         [](ValuationState& s) {
             return CapletFloorletPricer().value(caplet(Strike::absolute(0.03), months(12), months(15)), s);
         }},
        {"equity option",
         [](ValuationState& s) {
             return EquityOptionPricer().value(equity_option(Strike::atm(), OptionType::Call), s);
         }},
    };
    // Recording is a setting outside the state. A pricer that left it on would affect whatever
    // runs next, even with a new state, so it is checked after each failure.
    for (const Case& c : cases) {
        ValuationState state = state_of(no_curves);
        EXPECT_FALSE(c.value(state).ok()) << c.name;
        EXPECT_FALSE(is_recording()) << c.name;
    }
}

TEST(BlackPrice, CallLessPutIsForwardLessStrike) {
    const DualFwd forward(105.0);
    const DualFwd volatility(0.2);
    // The result is not discounted, so call less put is simply 105 - 100 = 5, at any volatility
    // and time.
    const double call = black_price(forward, 100.0, volatility, 1.5, true)->v();
    const double put = black_price(forward, 100.0, volatility, 1.5, false)->v();
    EXPECT_NEAR(call - put, 5.0, 1e-12);
    // Every comparison with NaN is false, so a check written only as strike <= 0 would let it
    // through; this pins that NaN is refused too.
    EXPECT_EQ(black_price(forward, std::nan(""), volatility, 1.0, true).error().to_string(),
              "Invalid value error: strike must be positive");
    // A time of zero is an error at this level. The intrinsic value of a caplet that fixes today
    // therefore cannot come from this function with a time of zero.
    EXPECT_EQ(black_price(forward, 100.0, volatility, 0.0, true).error().to_string(),
              "Invalid value error: time to expiry must be positive");
}

}  // namespace
}  // namespace corvane
