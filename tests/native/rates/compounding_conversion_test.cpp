/*
 * Checks the conversion between a compound factor and the rate that implies it, in both directions
 * and for five compounding conventions. The same function is run on plain doubles and on DualFwd
 * numbers, which record operations so that derivatives can be read backwards; the two forms treat
 * factors at or near 1 differently, and the cases hold that difference in place. Plain results are
 * mostly compared exactly, so a reordering of the arithmetic can fail a case without being wrong
 * in substance.
 */
#include "rates/yieldtermstructure/compounding_conversion.hpp"

#include <cmath>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "curve_test_support.hpp"

namespace corvane {
namespace {

using testing::error_text;

struct ImpliedCase {
    const char* name;
    double factor;
    double t;
    Compounding compounding;
    Frequency frequency;
    std::optional<double> rate;  // expected; none when an error is expected
    const char* error;
};

TEST(CompoundingConversion, ImpliedRateOnPlainNumbers) {
    const double x = 1.05;
    // The rows also settle the order of the checks: a factor of -1 at time -1 is refused for the
    // factor, not the time. With Semiannual, 1/f is 0.5, and there the simple and compounded
    // formulas both give about 0.1 for a factor of 1.05. The rows at 0.5000001 are therefore the
    // ones that tell which branch was taken.
    const ImpliedCase cases[] = {
        {"unit factor at t=0", 1.0, 0.0, Compounding::Simple, Frequency::Annual, 0.0, ""},
        {"unit factor, negative time", 1.0, -1.0, Compounding::Simple, Frequency::Annual, std::nullopt,
         "Invalid value error: Non-negative time required"},
        {"near-unit factor is exactly 0", 1.0000000000001, 0.5, Compounding::Simple, Frequency::Annual, 0.0, ""},
        {"zero factor", 0.0, 1.0, Compounding::Simple, Frequency::Annual, std::nullopt,
         "Invalid value error: Positive compound factor required"},
        {"negative factor before time check", -1.0, -1.0, Compounding::Simple, Frequency::Annual, std::nullopt,
         "Invalid value error: Positive compound factor required"},
        {"factor 1.5 at t=0", 1.5, 0.0, Compounding::Simple, Frequency::Annual, std::nullopt,
         "Invalid value error: Positive time required"},
        {"simple", x, 2.0, Compounding::Simple, Frequency::Annual, (x - 1.0) / 2.0, ""},
        {"compounded", x, 2.0, Compounding::Compounded, Frequency::Semiannual, (std::pow(x, 1.0 / 4.0) - 1.0) * 2.0,
         ""},
        {"continuous", x, 2.0, Compounding::Continuous, Frequency::Annual, std::log(x) / 2.0, ""},
        {"simple-then-compounded at 1/f is simple", x, 0.5, Compounding::SimpleThenCompounded,
         Frequency::Semiannual, (x - 1.0) / 0.5, ""},
        {"simple-then-compounded past 1/f", x, 0.5000001, Compounding::SimpleThenCompounded,
         Frequency::Semiannual, (std::pow(x, 1.0 / (0.5000001 * 2.0)) - 1.0) * 2.0, ""},
        {"compounded-then-simple at 1/f", x, 0.5, Compounding::CompoundedThenSimple, Frequency::Semiannual,
         (std::pow(x, 1.0 / (0.5 * 2.0)) - 1.0) * 2.0, ""},
        {"compounded-then-simple past 1/f", x, 0.5000001, Compounding::CompoundedThenSimple,
         Frequency::Semiannual, (x - 1.0) / 0.5000001, ""},
    };
    for (const ImpliedCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = implied_rate_from_compound_factor(c.factor, DayCounter::Actual365, c.compounding, c.frequency, c.t);
        if (c.rate) {
            ASSERT_TRUE(result.ok()) << result.error().to_string();
            // No tolerance is allowed, so the table's formulas must round exactly as the function
            // does. For the simple row this is 0.05 / 2 = 0.025.
            EXPECT_EQ(result->rate, *c.rate);
            EXPECT_EQ(result->compounding, c.compounding);
            EXPECT_EQ(result->frequency, c.frequency);
        } else {
            EXPECT_EQ(error_text(result), c.error);
        }
    }
}

TEST(CompoundingConversion, ImpliedRateOnActiveNumbersKeepsItsDerivative) {
    // Recording must be on before the variables are created, so that the operations on them can be
    // walked by backward.
    start_recording();
    // A unit factor over a negative time is the constant 0 on the active form.
    auto zero = implied_rate_from_compound_factor(DualFwd::variable(1.0), DayCounter::Actual365,
                                                  Compounding::Simple, Frequency::Annual, -1.0);
    ASSERT_TRUE(zero.ok());
    EXPECT_EQ(zero->rate.v(), 0.0);
    // The result is a constant with no link to the input. The plain form refuses the same factor
    // and time with an error.
    EXPECT_FALSE(zero->rate.has_node());

    // The plain form turns this factor into exactly 0. The active form must not, because a
    // constant 0 would lose the derivative: the rate is 1e-13 / 0.5 = 2e-13 and its slope is 1 /
    // 0.5 = 2.
    const DualFwd factor = DualFwd::variable(1.0000000000001);
    auto simple = implied_rate_from_compound_factor(factor, DayCounter::Actual365, Compounding::Simple,
                                                    Frequency::Annual, 0.5);
    ASSERT_TRUE(simple.ok());
    // 1 + 1e-13 is not exact in a double. The rounding, up to about 1e-16, is doubled by the
    // division, hence an absolute tolerance of 1e-15.
    EXPECT_NEAR(simple->rate.v(), 2e-13, 1e-15);
    ASSERT_TRUE(simple->rate.backward().ok());
    EXPECT_DOUBLE_EQ(factor.adjoint().value(), 2.0);

    // Compounded and continuous: the tape derivative matches a central difference.
    for (Compounding compounding : {Compounding::Compounded, Compounding::Continuous}) {
        // A fresh variable for each convention, so its adjoint comes from this pass alone.
        const DualFwd x = DualFwd::variable(1.07);
        auto rate = implied_rate_from_compound_factor(x, DayCounter::Actual365, compounding, Frequency::Quarterly, 1.7);
        ASSERT_TRUE(rate.ok());
        ASSERT_TRUE(rate->rate.backward().ok());
        // The same conversion on doubles serves twice: as the expected value and, bumped by 1e-6
        // each way, as the expected slope.
        auto plain = [&](double f) {
            return implied_rate_from_compound_factor(f, DayCounter::Actual365, compounding, Frequency::Quarterly, 1.7)
                ->rate;
        };
        EXPECT_DOUBLE_EQ(rate->rate.v(), plain(1.07));
        EXPECT_NEAR(x.adjoint().value(), (plain(1.07 + 1e-6) - plain(1.07 - 1e-6)) / 2e-6, 1e-7);
    }
    // Unlike a unit factor, 1.5 has no rate over zero time, and the active form refuses it with
    // the plain form's message.
    EXPECT_EQ(error_text(implied_rate_from_compound_factor(DualFwd(1.5), DayCounter::Actual365,
                                                           Compounding::Simple, Frequency::Annual, 0.0)),
              "Invalid value error: Positive time required");
    // Recording is switched by free functions and not tied to a scope, so the test has to end it
    // itself.
    stop_recording();
}

TEST(CompoundingConversion, GrowthRoundTripsThroughTheImpliedRate) {
    // With Semiannual compounding the times 0.25, 0.5 and 3.0 lie below, at and beyond 1/f, so the
    // two mixed conventions go through both of their branches.
    const Compounding conventions[] = {Compounding::Simple, Compounding::Compounded, Compounding::Continuous,
                                       Compounding::SimpleThenCompounded, Compounding::CompoundedThenSimple};
    for (Compounding compounding : conventions)
        for (double t : {0.25, 0.5, 3.0}) {
            const double growth = compound_growth(0.031, compounding, Frequency::Semiannual, t).take();
            auto back = implied_rate_from_compound_factor(growth, DayCounter::Actual365, compounding,
                                                          Frequency::Semiannual, t);
            ASSERT_TRUE(back.ok());
            EXPECT_NEAR(back->rate, 0.031, 1e-14) << compounding << " t=" << t;
        }
    // Simple growth is expected as a fused multiply-add, 0.05 * 2 + 1 with a single rounding.
    // Written as separate operations it could differ in the last bit.
    EXPECT_EQ(*compound_growth(0.05, Compounding::Simple, Frequency::Annual, 2.0), std::fma(0.05, 2.0, 1.0));
}

// A frequency that cannot compound (Once, NoFrequency) is refused wherever a
// convention compounds; Simple and Continuous read no frequency.
TEST(CompoundingConversion, RefusesFrequenciesThatCannotCompound) {
    const Compounding compounding_conventions[] = {Compounding::Compounded, Compounding::SimpleThenCompounded,
                                                   Compounding::CompoundedThenSimple};
    for (Frequency frequency : {Frequency::Once, Frequency::NoFrequency}) {
        for (Compounding compounding : compounding_conventions) {
            // One text is expected from three entry points: growth, implied rate on doubles and
            // implied rate on DualFwd. It names the frequency and the convention, so each
            // combination has its own message.
            const std::string expected = "Invalid value error: Frequency " + std::string(name(frequency)) +
                                         " cannot compound a " + std::string(name(compounding)) + " rate";
            EXPECT_EQ(error_text(compound_growth(0.03, compounding, frequency, 2.0)), expected);
            EXPECT_EQ(error_text(implied_rate_from_compound_factor(1.06, DayCounter::Actual365, compounding,
                                                                   frequency, 2.0)),
                      expected);
            // Recording is needed for the active call alone, so it is switched on and off around
            // it.
            start_recording();
            EXPECT_EQ(error_text(implied_rate_from_compound_factor(DualFwd(1.06), DayCounter::Actual365,
                                                                   compounding, frequency, 2.0)),
                      expected);
            stop_recording();
        }
        for (Compounding compounding : {Compounding::Simple, Compounding::Continuous}) {
            EXPECT_TRUE(compound_growth(0.03, compounding, frequency, 2.0).ok());
            EXPECT_TRUE(
                implied_rate_from_compound_factor(1.06, DayCounter::Actual365, compounding, frequency, 2.0).ok());
        }
    }
}

}  // namespace
}  // namespace corvane
