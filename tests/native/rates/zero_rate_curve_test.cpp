/*
 * Pins down which inputs a zero rate curve accepts, the exact error text for those it refuses, and
 * the numbers it returns once built. Creation returns a Result, which the tests unwrap with take
 * or reduce to its error text. Lookups then turn a date or time into an interpolated rate, that
 * rate into a discount factor, and two discount factors into a forward rate. The last test repeats
 * a lookup on DualFwd rates inside a recording kept outside the curve, started first and stopped
 * last.
 */
#include "rates/yieldtermstructure/zero_rate_curve.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "curve_test_support.hpp"
#include "time/daycounters/day_counter.hpp"

namespace corvane {
namespace {

using testing::error_text;

// Counted from here, 31 January 2026 and 2027 lie 365 and 730 days ahead, so Actual365 puts the
// LookUps pillars at times 1.0 and 2.0.
const Date ref = Date::from_ymd(2025, 1, 31);
const RateDefinition act365_simple{DayCounter::Actual365, Compounding::Simple, Frequency::Annual};
const RateDefinition act365_continuous{DayCounter::Actual365, Compounding::Continuous, Frequency::Annual};

Result<ZeroRateCurve<double>> make(std::vector<Date> dates, std::vector<double> rates,
                                   RateDefinition definition = act365_continuous, bool extrapolate = true,
                                   Interpolator interpolator = Interpolator::Linear) {
    return ZeroRateCurve<double>::create(ref, std::move(dates), std::move(rates), definition, interpolator,
                                         extrapolate);
}

TEST(ZeroRateCurve, ConstructionMessages) {
    const Date a = Date::from_ymd(2026, 1, 30), b = Date::from_ymd(2027, 1, 29);
    const double inf = std::numeric_limits<double>::infinity();
    const RateDefinition thirty{DayCounter::Thirty360, Compounding::Continuous, Frequency::Annual};
    struct Case {
        const char* name;
        std::vector<Date> dates;
        std::vector<double> rates;
        RateDefinition definition;
        const char* error;
    };
    // 30/360 counts 30 April as 90 days from the 31 January reference and 31 May as 120, so those
    // times differ; 30 May and 31 May both count 120 and are refused although the dates increase.
    // A first pillar at time 0 is allowed, one a day earlier is not.
    const Case cases[] = {
        {"empty", {}, {}, act365_continuous, "Invalid value error: Zero curve needs matching non-empty dates and rates"},
        {"lengths", {a, b}, {0.01}, act365_continuous,
         "Invalid value error: Zero curve needs matching non-empty dates and rates"},
        {"before reference", {ref.subtract_days(1), a}, {0.01, 0.02}, act365_continuous,
         "Invalid value error: Zero curve dates must increase strictly from the reference date"},
        {"not increasing", {b, a}, {0.01, 0.02}, act365_continuous,
         "Invalid value error: Zero curve dates must increase strictly from the reference date"},
        {"infinite rate", {a, b}, {0.01, inf}, act365_continuous, "Invalid value error: Zero curve rates must be finite"},
        {"NaN rate", {a}, {std::nan("")}, act365_continuous, "Invalid value error: Zero curve rates must be finite"},
        // 30/360 from the 31st: the 30th and the 31st of a later month have one time.
        {"equal times", {Date::from_ymd(2025, 4, 30), Date::from_ymd(2025, 5, 31)}, {0.01, 0.02}, thirty, ""},
        {"equal 30/360 times", {Date::from_ymd(2025, 5, 30), Date::from_ymd(2025, 5, 31)}, {0.01, 0.02}, thirty,
         "Invalid value error: Zero curve pillar times must increase strictly"},
        {"first pillar on the reference date", {ref, a}, {0.01, 0.02}, act365_continuous, ""},
        {"compounded once", {a, b}, {0.01, 0.02},
         RateDefinition{DayCounter::Actual365, Compounding::Compounded, Frequency::Once},
         "Invalid value error: Frequency Once cannot compound a Compounded rate"},
        {"simple without frequency", {a, b}, {0.01, 0.02},
         RateDefinition{DayCounter::Actual365, Compounding::Simple, Frequency::NoFrequency}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto curve = make(c.dates, c.rates, c.definition);
        if (std::string(c.error).empty()) { EXPECT_TRUE(curve.ok()) << curve.error().to_string(); }
        else EXPECT_EQ(error_text(curve), c.error);
    }

    // Log-linear interpolation of rates needs every rate positive.
    for (const std::vector<double>& rates : {std::vector<double>{0.01, 0.0}, std::vector<double>{-0.01, 0.02}})
        EXPECT_EQ(error_text(make({a, b}, rates, act365_continuous, true, Interpolator::LogLinear)),
                  "Invalid value error: A LogLinear zero curve needs positive rates");
    // The same negative rate passes with Linear, so the refusal above comes from the interpolator,
    // not from the sign alone.
    EXPECT_TRUE(make({a, b}, {-0.01, 0.02}, act365_continuous, true, Interpolator::Linear).ok());

    // Three pillars with two labels are refused. The same data is then changed step by step: a
    // third label makes it valid, and dropping the labels altogether is valid too.
    ZeroRateCurveData data{ref, {a, b, Date::from_ymd(2028, 1, 31)}, {0.01, 0.02, 0.03}, act365_continuous,
                           Interpolator::Linear, true, std::vector<std::string>{"1Y", "2Y"}};
    EXPECT_EQ(error_text(ZeroRateCurve<double>::from_curve_data(data)),
              "Invalid value error: Zero curve needs one label per pillar");
    data.pillar_labels->push_back("3Y");
    EXPECT_EQ(ZeroRateCurve<double>::from_curve_data(data)->pillar_labels()->at(2), "3Y");
    data.pillar_labels.reset();
    EXPECT_FALSE(ZeroRateCurve<double>::from_curve_data(data)->pillar_labels().has_value());
}

TEST(ZeroRateCurve, LookUps) {
    const Date a = Date::from_ymd(2026, 1, 31), b = Date::from_ymd(2027, 1, 31);
    const auto curve = make({a, b}, {0.02, 0.03}).take();
    const double ta = curve.times()[0], tb = curve.times()[1];
    const double mid = 0.5 * (ta + tb);
    // Halfway, at time 1.5, the rate is (0.02 + 0.03) / 2 = 0.025 and the discount factor is
    // exp(-0.0375).
    EXPECT_DOUBLE_EQ(*curve.zero_rate(mid), 0.025);
    EXPECT_DOUBLE_EQ(*curve.discount_factor_from_time(mid), std::exp(-mid * 0.025));
    // Exact equality, unlike the tolerant check above, ties the curve to dividing 1 by the growth;
    // exp of the negated exponent can differ in the last bits.
    EXPECT_EQ(*curve.discount_factor(b), 1.0 / std::exp(tb * 0.03));
    EXPECT_EQ(error_text(curve.discount_factor(ref.subtract_days(1))),
              "Invalid value error: Zero curve time must be finite and non-negative");
    EXPECT_EQ(error_text(curve.zero_rate(std::nan(""))),
              "Invalid value error: Zero curve time must be finite and non-negative");
    // Negative zero compares equal to zero, so it counts as non-negative.
    EXPECT_TRUE(curve.zero_rate(-0.0).ok());

    // forward_rate_from_time(t, t) steps 1e-8; reversed times fail.
    const double t = 1.3;
    // Rounding makes (t + 1e-8) - t differ slightly from 1e-8, so the exact comparison needs the
    // step computed the same way.
    EXPECT_EQ(*curve.forward_rate_from_time(t, t),
              (*curve.discount_factor_from_time(t) / *curve.discount_factor_from_time(t + 1e-8) - 1.0) / ((t + 1e-8) - t));
    EXPECT_EQ(error_text(curve.forward_rate_from_time(2.0, 1.0)),
              "Invalid value error: Forward end time must not precede its start");
    // Equal dates are refused, whereas equal times get the small step.
    EXPECT_EQ(error_text(curve.forward_rate(a, a, {DayCounter::Actual365, Compounding::Simple, Frequency::Annual})),
              "Invalid value error: Forward end date must follow its start");
    const double df_a = *curve.discount_factor(a), df_b = *curve.discount_factor(b);
    // The zero rates give df_a = exp(-0.02) and df_b = exp(-0.06), so the forward is 0.04 over one
    // year, above both zero rates.
    EXPECT_DOUBLE_EQ(*curve.forward_rate(a, b, {DayCounter::Actual365, Compounding::Continuous, Frequency::Annual}),
                     std::log(df_a / df_b) / year_fraction(DayCounter::Actual365, a, b));

    // Extrapolation off: time 0 is still 1, anything outside the pillars fails first.
    const auto strict = make({a, b}, {0.02, 0.03}, act365_continuous, false).take();
    EXPECT_EQ(*strict.discount_factor_from_time(0.0), 1.0);
    EXPECT_EQ(error_text(strict.discount_factor_from_time(1e-9)),
              "Interpolation error: Zero curve extrapolation is disabled");

    // One pillar: flat; with extrapolation off only its own time.
    const auto flat = make({a}, {0.04}).take();
    EXPECT_EQ(*flat.zero_rate(7.0), 0.04);
    const auto flat_strict = make({a}, {0.04}, act365_continuous, false).take();
    // The range check has no tolerance: time 1.0 passes and 1e-9 more fails.
    EXPECT_EQ(*flat_strict.zero_rate(ta), 0.04);
    EXPECT_EQ(error_text(flat_strict.zero_rate(ta + 1e-9)), "Interpolation error: Zero curve extrapolation is disabled");

    // A simple rate of -1/t makes the growth 0.
    const auto degenerate = make({a}, {-1.0 / ta}, act365_simple).take();
    EXPECT_EQ(error_text(degenerate.discount_factor_from_time(ta)),
              "Invalid value error: Zero curve discount factor must be finite and positive");
}

TEST(ZeroRateCurve, ActiveZeroRateDifferentiatesThePillarRates) {
    start_recording();
    const Date a = Date::from_ymd(2026, 1, 31), b = Date::from_ymd(2027, 1, 31);
    std::vector<DualFwd> rates{DualFwd::variable(0.02), DualFwd::variable(0.03)};
    const auto curve = ZeroRateCurve<DualFwd>::create(ref, {a, b}, rates, act365_continuous, Interpolator::Linear, true)
                           .take();
    // t is 1.75, so the rate is 0.25 * 0.02 + 0.75 * 0.03 = 0.0275 and its derivative with respect
    // to the second pillar rate is 0.75.
    const double t = 0.25 * curve.times()[0] + 0.75 * curve.times()[1];
    // Counted after construction, so nodes made by the variables or by create stay out of the
    // comparison.
    const std::size_t before = tape_node_count();
    const DualFwd r = *curve.zero_rate(t);
    // The interpolation's one node; the times stay constants.
    EXPECT_EQ(tape_node_count(), before + 1);
    EXPECT_DOUBLE_EQ(r.v(), 0.0275);
    ASSERT_TRUE(r.backward().ok());
    EXPECT_NEAR(curve.rates()[1].adjoint().value(), 0.75, 1e-12);
    stop_recording();
}

}  // namespace
}  // namespace corvane
