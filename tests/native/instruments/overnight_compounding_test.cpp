/*
 * Checks how a coupon on an overnight index becomes one annualised rate. Conventions must be
 * attached before the coupon counts as overnight; it then splits its accrual period into daily
 * observation periods with weights, takes stored fixings for past days and curve forwards for the
 * rest, and compounds or averages them. When nothing but forecasts is involved and the weights
 * match the accrual days, the product collapses to a ratio of two discount factors, and several
 * tests hold that shortcut and the daily product against each other. The remaining tests cover
 * required fixing dates, error texts and derivatives through the tape.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "indices/rate_index.hpp"
#include "instruments/cashflows/floating_rate_coupon.hpp"

namespace corvane {
namespace {

using Tag = MarketIndex::Tag;

// Week of 2024-03-01 (Friday) to 2024-03-08 (Friday): no holiday on the SOFR calendar.
Date day(std::uint32_t d) { return Date::from_ymd(2024, 3, d); }

// Builds an overnight coupon on a million notional, paid on its accrual end. Attaching
// conventions, even default ones, is what makes it overnight: a coupon without them answers "Not
// an overnight coupon" below. The check is EXPECT and not ASSERT because a fatal assertion needs a
// function returning void.
FloatingRateCoupon<double> sofr_coupon(Date from, Date to, OvernightConventions conventions = {},
                                       double spread = 0.0) {
    FloatingRateCoupon<double> coupon(1'000'000.0, spread, Tag::SOFR, from, to, to);
    EXPECT_TRUE(coupon.with_overnight_conventions(conventions).ok());
    return coupon;
}

// A flat continuously compounded 5 % curve from 2024-02-01 (Actual365 times).
Result<double> flat_curve(Date date) {
    // days_between takes the later date first, so dates after 1 February give a positive time and
    // a factor below one: 1 March is 29 days on, exp(-0.05 * 29 / 365), about 0.99604.
    return std::exp(-0.05 * static_cast<double>(Date::days_between(date, Date::from_ymd(2024, 2, 1))) / 365.0);
}

// Compares the split of an accrual period into observation periods, where each entry holds the
// dates its fixing spans and the year fraction it accrues. Those two can differ, which is what the
// weekend and lookback cases show.
TEST(OvernightCompounding, DailySubPeriods) {
    struct Case {
        const char* name;
        Date start, end;
        OvernightConventions conventions;
        std::vector<OvernightSubPeriod> expected;
    };
    OvernightConventions shift;
    shift.observation_shift = true;
    OvernightConventions lookback;
    lookback.lookback_days = 2;
    // One day on a 360-day year. A Friday fixing spans three days to Monday, so Friday to Friday
    // gives 3d + 4 * d = 7/360. A Saturday start still observes Friday's fixing but accrues 2d,
    // Saturday to Monday; with the observation shift the weight is the whole observed span, 3d.
    // With a two-day lookback, Monday 4 March observes Thursday 29 February and Tuesday observes
    // Friday 1 March, yet both keep the weight of their own accrual day, d.
    const double d = 1.0 / 360.0;
    const Case cases[] = {
        {"Friday to Friday",
         day(1), day(8), {},
         {{day(1), day(4), 3 * d}, {day(4), day(5), d}, {day(5), day(6), d}, {day(6), day(7), d},
          {day(7), day(8), d}}},
        {"Saturday start", day(2), day(5), {}, {{day(1), day(4), 2 * d}, {day(4), day(5), d}}},
        {"Saturday start, shifted", day(2), day(5), shift, {{day(1), day(4), 3 * d}, {day(4), day(5), d}}},
        {"two-day lookback from a Monday",
         day(4), day(6), lookback,
         {{Date::from_ymd(2024, 2, 29), day(1), d}, {day(1), day(4), d}}},
    };
    for (const auto& c : cases) {
        auto periods = sofr_coupon(c.start, c.end, c.conventions).overnight_sub_periods();
        ASSERT_TRUE(periods.ok()) << c.name;
        // The sizes must agree before the loop, which indexes both vectors by the expected count.
        ASSERT_EQ(periods->size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ((*periods)[i].observation_start, c.expected[i].observation_start) << c.name << i;
            EXPECT_EQ((*periods)[i].observation_end, c.expected[i].observation_end) << c.name << i;
            EXPECT_NEAR((*periods)[i].weight, c.expected[i].weight, 1e-15) << c.name << i;
        }
    }
}

// Checks which fixing dates a coupon needs as of an evaluation date. The evaluation date itself is
// included, later dates are left out, and a period not yet observed gives an empty list and no
// error.
TEST(OvernightCompounding, FixingDates) {
    OvernightConventions lockout;
    // The coupon from Friday 1 to Friday 8 March has five fixings: 1, 4, 5, 6 and 7. Locking out
    // two drops the 6th and 7th, whose days reuse the rate of the 5th, so three dates remain.
    lockout.lockout_days = 2;
    OvernightConventions lookback;
    lookback.lookback_days = 1;
    OvernightConventions too_long;
    // Equal to the coupon's five fixings, so no rate would be left to repeat. Attaching the
    // conventions still succeeds; the length is refused when the fixing dates are asked for.
    too_long.lockout_days = 5;
    struct Case {
        const char* name;
        Date start;
        OvernightConventions conventions;
        Date evaluation;
        std::vector<Date> expected;
        const char* error;
    };
    // Lookback moves the required dates, not the accrual: a coupon starting Monday the 4th with
    // one day of lookback first observes Friday the 1st, so evaluating on the 1st already needs
    // one fixing, while the same coupon without lookback needs none.
    const Case cases[] = {
        {"whole period past", day(1), {}, day(11), {day(1), day(4), day(5), day(6), day(7)}, ""},
        {"locked-out rate listed once", day(1), lockout, day(11), {day(1), day(4), day(5)}, ""},
        {"up to the evaluation date", day(1), {}, day(5), {day(1), day(4), day(5)}, ""},
        {"before the start", day(4), {}, day(1), {}, ""},
        {"lookback reaches the evaluation date", day(4), lookback, day(1), {day(1)}, ""},
        {"lockout as long as the coupon", day(1), too_long, day(11), {},
         "Invalid value error: Overnight lockout must be shorter than the coupon"},
    };
    for (const auto& c : cases) {
        FloatingRateCoupon<double> coupon(1.0, 0.0, Tag::SOFR, c.start, day(8), day(8));
        ASSERT_TRUE(coupon.with_overnight_conventions(c.conventions).ok());
        auto dates = coupon.overnight_fixing_dates(c.evaluation);
        if (*c.error) {
            EXPECT_EQ(dates.error().to_string(), c.error) << c.name;
        } else {
            EXPECT_EQ(*dates, c.expected) << c.name;
        }
    }
    // Built without overnight conventions, so the query must fail even though its index is SOFR.
    const FloatingRateCoupon<double> term(1.0, 0.0, Tag::SOFR, day(1), day(8), day(8));
    EXPECT_EQ(term.overnight_fixing_dates(day(1)).error().to_string(), "Invalid value error: Not an overnight coupon");
}

// Each forecast day grows by P(from)/P(to), so the inner discount factors cancel and the product
// leaves P(1 March)/P(8 March). Here that gives (exp(0.05 * 7 / 365) - 1) * 360 / 7, about
// 0.04934; it lies under 5 % because the curve runs on 365 days and the coupon on 360.
TEST(OvernightCompounding, ShortcutEqualsTheTelescopedDailyProduct) {
    const double T = 7.0 / 360.0;
    const double shortcut = *sofr_coupon(day(1), day(8)).overnight_rate(day(1), flat_curve, nullptr, Tag::SOFR);
    EXPECT_NEAR(shortcut, (*flat_curve(day(1)) / *flat_curve(day(8)) - 1.0) / T, 1e-15);
    // Spread compounding with a zero spread leaves the value but takes the daily road.
    OvernightConventions daily;
    daily.compound_spread = true;
    const double product = *sofr_coupon(day(1), day(8), daily).overnight_rate(day(1), flat_curve, nullptr, Tag::SOFR);
    // Looser than the shortcut's own tolerance, since the daily product rounds at every factor and
    // the division by T magnifies that error about 51 times.
    EXPECT_NEAR(product, shortcut, 1e-13);
}

// Forecast days accrue the curve's forward over the days they cover, so the daily
// road compounds to the telescoped rate whatever days the period starts and ends
// on, and the shortcut is taken for all of them; only an observation shift, whose
// weights cover whole observation days, keeps the daily road off business days. A
// copy keeps the coupon's road.
TEST(OvernightCompounding, ForecastTelescopesOnAnyDaysAlsoForCopies) {
    OvernightConventions daily;
    daily.compound_spread = true;  // with a zero spread: the daily road, same value
    OvernightConventions shifted;
    shifted.observation_shift = true;
    struct Case {
        const char* name;
        Date start, end;
    };
    const Case cases[] = {{"Friday to Friday", day(1), day(8)},
                          {"Saturday start", day(2), day(8)},
                          {"Sunday end", day(1), day(10)},
                          {"Saturday to Saturday", day(2), day(9)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FloatingRateCoupon<double> coupon = sofr_coupon(c.start, c.end);
        const double accrual = static_cast<double>(Date::days_between(c.end, c.start)) / 360.0;
        const double telescoped = (*flat_curve(c.start) / *flat_curve(c.end) - 1.0) / accrual;
        const double road = *sofr_coupon(c.start, c.end, daily).overnight_rate(day(1), flat_curve, nullptr, Tag::SOFR);
        EXPECT_NEAR(road, telescoped, 1e-13);
        // The target starts with different dates and without overnight conventions, so the
        // assignment has to bring over both for the checks below to hold.
        FloatingRateCoupon<double> assigned(1.0, 0.0, Tag::SOFR, day(4), day(5), day(5));
        assigned = coupon;
        FloatingRateCoupon<double> copied(coupon);
        const FloatingRateCoupon<double> moved(std::move(copied));
        const FloatingRateCoupon<double>* coupons[] = {&coupon, &assigned, &moved};
        for (const FloatingRateCoupon<double>* each : coupons) {
            EXPECT_TRUE(each->overnight_rate_telescopes(day(1), nullptr, Tag::SOFR));
            // Exact equality, with no tolerance: a copy that fell back to the daily product would
            // agree to about 1e-13 but need not match to the last bit.
            EXPECT_EQ(*each->overnight_rate(day(1), flat_curve, nullptr, Tag::SOFR), telescoped);
        }
        // With the shift, a Saturday start would weight Friday's fixing by three days against two
        // days of accrual, so the factors no longer cancel. Friday to Friday has equal weights and
        // keeps the shortcut.
        const bool business_days = c.start == day(1) && c.end == day(8);
        EXPECT_EQ(sofr_coupon(c.start, c.end, shifted).overnight_rate_telescopes(day(1), nullptr, Tag::SOFR),
                  business_days);
    }
}

// A curve whose forwards move from day to day: P(t) = exp(-(0.03 t + 0.01 t^2)), t in
// Actual365 years from 2024-12-02.
Result<double> sloped_curve(Date date) {
    // The instantaneous forward is 0.03 + 0.02 t, so neighbouring days have different rates.
    // Accruing a fixing over the wrong days therefore changes the result, which a flat curve could
    // hide.
    const double t = static_cast<double>(Date::days_between(date, Date::from_ymd(2024, 12, 2))) / 365.0;
    return std::exp(-(0.03 * t + 0.01 * t * t));
}

// A running coupon whose stored fixings are the curve's forwards is the forecast
// coupon: each day, fixed or forecast, accrues over the same days at the same rate,
// for periods starting and ending on business days, weekends and holidays.
TEST(OvernightCompounding, RunningEqualsForecastOverNonBusinessStartsAndEnds) {
    const Calendar calendar = MarketIndex(Tag::SOFR).to_rate_index().take()->calendar();
    struct Case {
        const char* name;
        Date start, end;
        bool business_days;  // whether both ends are business days
    };
    const Case cases[] = {
        {"Friday to Presidents' Day", Date::from_ymd(2025, 1, 17), Date::from_ymd(2025, 2, 17), false},
        {"Saturday to Presidents' Day", Date::from_ymd(2025, 1, 18), Date::from_ymd(2025, 2, 17), false},
        {"Martin Luther King Day to a Saturday", Date::from_ymd(2025, 1, 20), Date::from_ymd(2025, 3, 22), false},
        {"Sunday to a Sunday", Date::from_ymd(2025, 1, 5), Date::from_ymd(2025, 2, 9), false},
        {"Tuesday to Tuesday", Date::from_ymd(2025, 1, 7), Date::from_ymd(2025, 2, 11), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Guards the table itself: a change in the holiday calendar would show up here and not as
        // a puzzling rate difference.
        ASSERT_EQ(calendar.is_business_day(c.start) && calendar.is_business_day(c.end), c.business_days);
        // With or without its own conventions (a swap's coupon on an overnight index
        // runs as its standard copy).
        const FloatingRateCoupon<double> term(1e6, 0.0, Tag::SOFR, c.start, c.end, c.end);
        const FloatingRateCoupon<double> coupon = *term.standard_overnight_copy();
        const double accrual = static_cast<double>(Date::days_between(c.end, c.start)) / 360.0;
        const double forecast = (*sloped_curve(c.start) / *sloped_curve(c.end) - 1.0) / accrual;
        EXPECT_NEAR(*coupon.overnight_rate(Date::from_ymd(2024, 12, 2), sloped_curve, nullptr, Tag::SOFR), forecast,
                    1e-15);
        // Each business day's fixing: the curve's forward over the days it covers.
        FixingStore fixings;
        const std::vector<OvernightSubPeriod> days = coupon.overnight_sub_periods().take();
        for (const OvernightSubPeriod& period : days) {
            // The first fixing can be observed before the coupon starts, and the last can run past
            // its end, so both are cut to the accrual period. For the Saturday 18 January start
            // the fixing belongs to Friday the 17th and spans to Tuesday the 21st over the
            // holiday; it is stored under the 17th but priced from the 18th, with tau = 3/360.
            const Date from = std::max(period.observation_start, c.start);
            const Date to = std::min(period.observation_end, c.end);
            const double tau = static_cast<double>(Date::days_between(to, from)) / 360.0;
            fixings.add(Tag::SOFR, period.observation_start, (*sloped_curve(from) / *sloped_curve(to) - 1.0) / tau);
        }
        // Valued on each day of the period, the day's own fixing known or not.
        for (Date today = c.start.subtract_days(3); today <= c.end; today = today.add_days(1)) {
            // Holds fixings dated strictly before the valuation day, so that day's own rate has to
            // come from the curve. The loop begins three days before the start because a coupon
            // starting on Martin Luther King Day observes the Friday three days earlier.
            FixingStore before_today;
            for (const OvernightSubPeriod& period : days) {
                if (period.observation_start < today) {
                    before_today.add(Tag::SOFR, period.observation_start,
                                     *fixings.find(Tag::SOFR, period.observation_start));
                }
            }
            // The second store also holds fixings for the valuation day and later. Both must give
            // the same rate, since the stored values equal the curve's forwards.
            for (const FixingStore* store : {&before_today, &fixings}) {
                const Result<double> running = coupon.overnight_rate(today, sloped_curve, store, Tag::SOFR);
                ASSERT_TRUE(running.ok()) << today.to_string() << ": " << running.error().to_string();
                EXPECT_NEAR(*running, forecast, 1e-12) << today.to_string();
            }
        }
    }
}

TEST(OvernightCompounding, FixingsAndForwardsAroundTheEvaluationDate) {
    FixingStore fixings;
    for (std::uint32_t d : {1u, 4u, 5u, 6u, 7u}) fixings.add(Tag::SOFR, day(d), 0.05);
    const double T = 7.0 / 360.0;
    const double w = 1.0 / 360.0;
    // Friday's rate covers three days and the other four one day each. At a constant 5 % this
    // gives about 0.050018, the excess over 0.05 being interest on interest.
    const double compounded = ((1 + 3 * w * 0.05) * std::pow(1 + w * 0.05, 4) - 1) / T;

    OvernightConventions simple;
    simple.averaging = OvernightAveraging::Simple;
    // Simple averaging has no such excess: (3 + 4) * 0.05 / 7 is 0.05.
    EXPECT_NEAR(*sofr_coupon(day(1), day(8), simple).overnight_rate(day(8), flat_curve, &fixings, Tag::SOFR), 0.05,
                1e-15);
    const double past = *sofr_coupon(day(1), day(8)).overnight_rate(day(8), flat_curve, &fixings, Tag::SOFR);
    EXPECT_NEAR(past, compounded, 1e-15);
    EXPECT_GT(past, 0.05);

    // A fixing on the start date is used and the shortcut is not taken.
    FixingStore start_only;
    start_only.add(Tag::SOFR, day(1), 0.08);
    const double forward = *sofr_coupon(day(1), day(8)).overnight_rate(day(1), flat_curve, nullptr, Tag::SOFR);
    const double with_start = *sofr_coupon(day(1), day(8)).overnight_rate(day(1), flat_curve, &start_only, Tag::SOFR);
    // Growth over the last four days, not annualised, so it can multiply the first factor
    // directly.
    const double later = (*flat_curve(day(4)) / *flat_curve(day(8)) - 1.0);
    // Three days at 8 % followed by four forecast days give about 0.0625, against 0.04934 from the
    // curve alone.
    EXPECT_NEAR(with_start, ((1 + 3 * w * 0.08) * (1 + later) - 1) / T, 1e-13);
    EXPECT_GT(with_start, forward);

    // A fixing stored for a later date is never used.
    const double ahead = *sofr_coupon(day(4), day(8)).overnight_rate(day(1), flat_curve, &fixings, Tag::SOFR);
    // The store has 5 % for the 4th to the 7th, but seen from the 1st these are in the future. The
    // expected rate is the curve's, about 0.04933 over four days.
    EXPECT_NEAR(ahead, (*flat_curve(day(4)) / *flat_curve(day(8)) - 1.0) / (4.0 / 360.0), 1e-15);
}

TEST(OvernightCompounding, SpreadCompoundedInside) {
    OvernightConventions conventions;
    conventions.compound_spread = true;
    const double s = 0.01;
    // Discount factors of one make each forward zero, so the spread is the sole source of growth.
    const auto zero_curve = [](Date) -> Result<double> { return 1.0; };
    const double T = 7.0 / 360.0;
    const double w = 1.0 / 360.0;
    // The plain spread is taken off again, because the returned rate leaves it out. What remains
    // is the interest earned on the spread, about 7.1e-7 for 1 % over this week.
    const double expected = ((1 + 3 * w * s) * std::pow(1 + w * s, 4) - 1) / T - s;
    EXPECT_NEAR(*sofr_coupon(day(1), day(8), conventions, s).overnight_rate(day(1), zero_curve, nullptr, Tag::SOFR),
                expected, 1e-15);
}

TEST(OvernightCompounding, Errors) {
    OvernightConventions lookback;
    lookback.lookback_days = 1;
    const auto failing_curve = [](Date) -> Result<double> { return CoreError::interpolation("off the curve"); };
    struct Case {
        const char* name;
        FloatingRateCoupon<double> coupon;
        // A plain function pointer, which the failing curve can convert to because its lambda
        // captures nothing.
        Result<double> (*curve)(Date);
        Date evaluation;
        const char* error;
    };
    FixingStore fixings;
    // A single fixing serves two cases. Valued on the 5th, the first coupon finds the 1st but not
    // the 4th, and the error names that date. With one day of lookback the last coupon takes its
    // first rate from this fixing, then needs the curve, whose error must come through unchanged.
    fixings.add(Tag::SOFR, day(1), 0.05);
    const Case cases[] = {
        {"term coupon", FloatingRateCoupon<double>(1.0, 0.0, Tag::SOFR, day(1), day(8), day(8)), flat_curve,
         day(1), "Invalid value error: Not an overnight coupon"},
        {"empty period", sofr_coupon(day(4), day(4)), flat_curve, day(1),
         "Invalid value error: Invalid overnight accrual period or lookback"},
        {"missing past fixing", sofr_coupon(day(1), day(8)), flat_curve, day(5),
         "Not found error: Missing SOFR overnight fixing for 2024-03-04"},
        {"curve failure", sofr_coupon(day(4), day(8), lookback), failing_curve, day(1),
         "Interpolation error: off the curve"},
    };
    for (const auto& c : cases) {
        auto rate = c.coupon.overnight_rate(c.evaluation, c.curve, &fixings, Tag::SOFR);
        EXPECT_EQ(rate.error().to_string(), c.error) << c.name;
    }
}

TEST(OvernightCompounding, ActiveRateCarriesCurveAndSpreadSensitivities) {
    // Recording starts before the inputs are created, so that they are on the tape when the
    // reverse sweep runs back to them.
    start_recording();
    const DualFwd df_start = DualFwd::variable(0.999);
    const DualFwd df_end = DualFwd::variable(0.998);
    const DualFwd spread = DualFwd::variable(0.001);
    FloatingRateCoupon<DualFwd> coupon(1.0, spread, Tag::SOFR, day(1), day(8), day(8));
    ASSERT_TRUE(coupon.with_overnight_conventions({}).ok());
    // Two discount factors are enough because the telescoped rate depends on the period's ends
    // alone.
    const DiscountFactorAt<DualFwd> curve = [&](Date d) -> Result<DualFwd> { return d == day(1) ? df_start : df_end; };
    const DualFwd rate = *coupon.overnight_rate(day(1), curve, nullptr, Tag::SOFR);
    ASSERT_TRUE(rate.backward().ok());
    const double T = 7.0 / 360.0;
    // From rate = (Ps / Pe - 1) / T, the derivative by Ps is 1 / (Pe * T), about 51.53, and by Pe
    // it is -Ps / (Pe * Pe * T), about -51.58.
    EXPECT_NEAR(df_start.adjoint().value(), 1.0 / (0.998 * T), 1e-9);
    EXPECT_NEAR(df_end.adjoint().value(), -0.999 / (0.998 * 0.998 * T), 1e-9);
    // The tape outlives this test, so recording is ended and the nodes dropped before another test
    // runs.
    stop_recording();
    clear_tape();
}

}  // namespace
}  // namespace corvane
