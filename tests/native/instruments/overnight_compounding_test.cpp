#include <gtest/gtest.h>

#include <cmath>

#include "instruments/cashflows/floating_rate_coupon.hpp"

namespace corvane {
namespace {

using Tag = MarketIndex::Tag;

// Week of 2024-03-01 (Friday) to 2024-03-08 (Friday): no holiday on the SOFR calendar.
Date day(std::uint32_t d) { return Date::from_ymd(2024, 3, d); }

FloatingRateCoupon<double> sofr_coupon(Date from, Date to, OvernightConventions conventions = {},
                                       double spread = 0.0) {
    FloatingRateCoupon<double> coupon(1'000'000.0, spread, Tag::SOFR, from, to, to);
    EXPECT_TRUE(coupon.with_overnight_conventions(conventions).ok());
    return coupon;
}

// A flat continuously compounded 5 % curve from 2024-02-01 (Actual365 times).
Result<double> flat_curve(Date date) {
    return std::exp(-0.05 * static_cast<double>(Date::days_between(date, Date::from_ymd(2024, 2, 1))) / 365.0);
}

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
        ASSERT_EQ(periods->size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ((*periods)[i].observation_start, c.expected[i].observation_start) << c.name << i;
            EXPECT_EQ((*periods)[i].observation_end, c.expected[i].observation_end) << c.name << i;
            EXPECT_NEAR((*periods)[i].weight, c.expected[i].weight, 1e-15) << c.name << i;
        }
    }
}

TEST(OvernightCompounding, FixingDates) {
    OvernightConventions lockout;
    lockout.lockout_days = 2;
    OvernightConventions lookback;
    lookback.lookback_days = 1;
    OvernightConventions too_long;
    too_long.lockout_days = 5;
    struct Case {
        const char* name;
        Date start;
        OvernightConventions conventions;
        Date evaluation;
        std::vector<Date> expected;
        const char* error;
    };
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
    const FloatingRateCoupon<double> term(1.0, 0.0, Tag::SOFR, day(1), day(8), day(8));
    EXPECT_EQ(term.overnight_fixing_dates(day(1)).error().to_string(), "Invalid value error: Not an overnight coupon");
}

TEST(OvernightCompounding, ShortcutEqualsTheTelescopedDailyProduct) {
    const double T = 7.0 / 360.0;
    const double shortcut = *sofr_coupon(day(1), day(8)).overnight_rate(day(1), flat_curve, nullptr, Tag::SOFR);
    EXPECT_NEAR(shortcut, (*flat_curve(day(1)) / *flat_curve(day(8)) - 1.0) / T, 1e-15);
    // Spread compounding with a zero spread leaves the value but takes the daily road.
    OvernightConventions daily;
    daily.compound_spread = true;
    const double product = *sofr_coupon(day(1), day(8), daily).overnight_rate(day(1), flat_curve, nullptr, Tag::SOFR);
    EXPECT_NEAR(product, shortcut, 1e-13);
}

// The shortcut needs business days at both ends of the accrual period; a copy
// keeps the coupon's road.
TEST(OvernightCompounding, ShortcutOnlyBetweenBusinessDaysAlsoForCopies) {
    OvernightConventions daily;
    daily.compound_spread = true;  // with a zero spread: the daily road, same value
    struct Case {
        const char* name;
        Date start;
        bool shortcut;
    };
    const Case cases[] = {{"Friday start", day(1), true}, {"Saturday start", day(2), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FloatingRateCoupon<double> coupon = sofr_coupon(c.start, day(8));
        const double accrual = static_cast<double>(Date::days_between(day(8), c.start)) / 360.0;
        const double telescoped = (*flat_curve(c.start) / *flat_curve(day(8)) - 1.0) / accrual;
        const double road = *sofr_coupon(c.start, day(8), daily).overnight_rate(day(1), flat_curve, nullptr, Tag::SOFR);
        FloatingRateCoupon<double> assigned(1.0, 0.0, Tag::SOFR, day(4), day(5), day(5));
        assigned = coupon;
        FloatingRateCoupon<double> copied(coupon);
        const FloatingRateCoupon<double> moved(std::move(copied));
        const FloatingRateCoupon<double>* coupons[] = {&coupon, &assigned, &moved};
        for (const FloatingRateCoupon<double>* each : coupons) {
            const double rate = *each->overnight_rate(day(1), flat_curve, nullptr, Tag::SOFR);
            if (c.shortcut) {
                EXPECT_EQ(rate, telescoped);
            } else {
                EXPECT_NEAR(rate, road, 1e-13);
                EXPECT_GT(std::fabs(rate - telescoped), 1e-6);
            }
        }
    }
}

TEST(OvernightCompounding, FixingsAndForwardsAroundTheEvaluationDate) {
    FixingStore fixings;
    for (std::uint32_t d : {1u, 4u, 5u, 6u, 7u}) fixings.add(Tag::SOFR, day(d), 0.05);
    const double T = 7.0 / 360.0;
    const double w = 1.0 / 360.0;
    const double compounded = ((1 + 3 * w * 0.05) * std::pow(1 + w * 0.05, 4) - 1) / T;

    OvernightConventions simple;
    simple.averaging = OvernightAveraging::Simple;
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
    const double later = (*flat_curve(day(4)) / *flat_curve(day(8)) - 1.0);
    EXPECT_NEAR(with_start, ((1 + 3 * w * 0.08) * (1 + later) - 1) / T, 1e-13);
    EXPECT_GT(with_start, forward);

    // A fixing stored for a later date is never used.
    const double ahead = *sofr_coupon(day(4), day(8)).overnight_rate(day(1), flat_curve, &fixings, Tag::SOFR);
    EXPECT_NEAR(ahead, (*flat_curve(day(4)) / *flat_curve(day(8)) - 1.0) / (4.0 / 360.0), 1e-15);
}

TEST(OvernightCompounding, SpreadCompoundedInside) {
    OvernightConventions conventions;
    conventions.compound_spread = true;
    const double s = 0.01;
    const auto zero_curve = [](Date) -> Result<double> { return 1.0; };
    const double T = 7.0 / 360.0;
    const double w = 1.0 / 360.0;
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
        Result<double> (*curve)(Date);
        Date evaluation;
        const char* error;
    };
    FixingStore fixings;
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
    start_recording();
    const DualFwd df_start = DualFwd::variable(0.999);
    const DualFwd df_end = DualFwd::variable(0.998);
    const DualFwd spread = DualFwd::variable(0.001);
    FloatingRateCoupon<DualFwd> coupon(1.0, spread, Tag::SOFR, day(1), day(8), day(8));
    ASSERT_TRUE(coupon.with_overnight_conventions({}).ok());
    const DiscountFactorAt<DualFwd> curve = [&](Date d) -> Result<DualFwd> { return d == day(1) ? df_start : df_end; };
    const DualFwd rate = *coupon.overnight_rate(day(1), curve, nullptr, Tag::SOFR);
    ASSERT_TRUE(rate.backward().ok());
    const double T = 7.0 / 360.0;
    EXPECT_NEAR(df_start.adjoint().value(), 1.0 / (0.998 * T), 1e-9);
    EXPECT_NEAR(df_end.adjoint().value(), -0.999 / (0.998 * 0.998 * T), 1e-9);
    stop_recording();
    clear_tape();
}

}  // namespace
}  // namespace corvane
