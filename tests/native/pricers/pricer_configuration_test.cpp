/*
 * Checks how a pricer configuration is validated, how a Fourier grid is checked on its own, how a
 * pricer is written as debug text, and how the model assigned to an index is looked up. Small
 * builders assemble an instrument type, a pricer and a list of model assignments from the few
 * numbers a case wants to vary. Most checks are tables of cases, and an expected error is compared
 * as its full text, so a change of wording in the library has to be repeated here. No instrument
 * is priced: configurations are built and inspected without market data.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pricer_configuration/pricer_configuration.hpp"

namespace corvane {
namespace {

using P = PricerImplementation;
using Tag = MarketIndex::Tag;

// The arguments are taken by value and moved into the aggregate, so a case can pass temporaries.
// Leaving out the models gives an empty assignment list, which validation accepts: the bond with
// the bond pricer passes that way.
PricerConfiguration configuration(InstrumentType type, PricerImplementation pricer,
                                  std::vector<PricingModelConfiguration> models = {}) {
    return PricerConfiguration{type, std::move(pricer), std::move(models)};
}

// Steps, points and deviations are the values under test. max_steps stays at 1000 and the day
// counter at Actual365, so an error about the time grid can come only from the steps argument.
P fourier(std::uint64_t steps, std::uint64_t points, double deviations) {
    return P{P::BackwardFourierEvolution{TimeGridConfiguration{steps, 1000, DayCounter::Actual365},
                                         FourierGridConfiguration{points, deviations}}};
}

// The volatility side is a fixed parameter of 0.01 and plays no part in the expected results. The
// default alpha of 0.03 serves cases that are about the index alone, such as the duplicate
// assignment.
PricingModelConfiguration hull_white(MarketIndex index, double alpha = 0.03) {
    return {std::move(index), ModelConfiguration{ModelConfiguration::HullWhite{
                                  alpha, ParameterSource<GaussianRateModelParameters>::fixed({0.01})}}};
}

// Same shape as the Hull-White builder, but lambda has no default, so a case must state it. The
// table uses it with 0.0 beside a Hull-White entry to show that two indices may carry different
// model types.
PricingModelConfiguration lgm(MarketIndex index, double lambda) {
    return {std::move(index), ModelConfiguration{ModelConfiguration::Lgm{
                                  lambda, ParameterSource<GaussianRateModelParameters>::fixed({0.01})}}};
}

// The order of the checks is visible in cases that break two rules at once. A swap on a tree with
// 0 steps per year reports the incompatible pricer, not the grid, and fourier(0, 6, 8.0) reports
// the time grid although 6 points would be refused as well.
TEST(PricerConfiguration, ValidateAppliesCompatibilityGridsAndAssignmentsInOrder) {
    // A pricer that carries settings appears in the message with all of them, while one without
    // settings, such as DiscountedCashflow, appears as its bare name. The 0 steps must therefore
    // show up in this text.
    const std::string tree_debug =
        "TreeBased { time_grid: TimeGridConfiguration { steps_per_year: 0, max_steps: 1000, day_counter: Actual365 } }";
    struct Case {
        const char* name;
        PricerConfiguration config;
        std::string error;  // empty: passes
    };
    // Grid cases use SteppedCouponBond because it is accepted with both the tree and the Fourier
    // pricer, so compatibility does not hide the grid error. Of 12 points the value is at least 8
    // but no power of two; deviations of -0.0 are not above zero and keep their sign in the
    // message. The duplicate case names EQ:B, the repeated index, and not EQ:A, which occurs once.
    const Case cases[] = {
        {"bond with discounting", configuration(InstrumentType::FixedRateBond, P{P::DiscountedCashflow{}}),
         "Invalid value error: Pricer DiscountedCashflow is incompatible with instrument type FixedRateBond"},
        {"bond with bond pricer", configuration(InstrumentType::FixedRateBond, P{P::Bond{}}), ""},
        {"swap on a tree shows the grid",
         configuration(InstrumentType::Swap, P{P::TreeBased{TimeGridConfiguration{0, 1000, DayCounter::Actual365}}}),
         "Invalid value error: Pricer " + tree_debug + " is incompatible with instrument type Swap"},
        {"swaption with Monte Carlo", configuration(InstrumentType::EuropeanSwaption, P{P::BlackMonteCarlo{}}),
         "Invalid value error: Pricer BlackMonteCarlo is incompatible with instrument type EuropeanSwaption"},
        {"swaption with Black", configuration(InstrumentType::EuropeanSwaption, P{P::BlackClosedForm{}}), ""},
        {"cap with Hull-White", configuration(InstrumentType::CapFloor, P{P::HullWhiteClosedForm{}}), ""},
        {"tree without steps",
         configuration(InstrumentType::SteppedCouponBond,
                       P{P::TreeBased{TimeGridConfiguration{48, 0, DayCounter::Actual365}}}),
         "Invalid value error: Time-grid steps_per_year and max_steps must be positive: max_steps is 0"},
        {"time grid tested before fourier grid", configuration(InstrumentType::SteppedCouponBond, fourier(0, 6, 8.0)),
         "Invalid value error: Time-grid steps_per_year and max_steps must be positive: steps_per_year is 0"},
        {"fourier points", configuration(InstrumentType::SteppedCouponBond, fourier(50, 12, 8.0)),
         "Invalid value error: Fourier grid points must be a power of two and at least 8, got 12"},
        {"fourier deviations", configuration(InstrumentType::SteppedCouponBond, fourier(50, 8, -0.0)),
         "Invalid value error: Fourier grid standard_deviations must be finite and positive, got -0"},
        {"valid fourier", configuration(InstrumentType::SteppedCouponBond, fourier(50, 1024, 6.0)), ""},
        {"duplicate assignment",
         configuration(InstrumentType::FxForward, P{P::FxForward{}},
                       {hull_white(MarketIndex::equity("A")), hull_white(MarketIndex::equity("B")),
                        hull_white(MarketIndex::equity("B"))}),
         "Invalid value error: Duplicate model assignment for index EQ:B"},
        // A configuration is validated without its models: the closed-form swaption
        // holds its own index's alpha above 0 where it values one.
        {"closed form at alpha 0",
         configuration(InstrumentType::EuropeanSwaption, P{P::HullWhiteClosedForm{}},
                       {hull_white(Tag::SOFR), hull_white(Tag::ESTR, 0.0)}),
         ""},
        {"closed form at a negative alpha",
         configuration(InstrumentType::EuropeanSwaption, P{P::HullWhiteClosedForm{}}, {hull_white(Tag::SOFR, -0.01)}),
         ""},
        {"cap on the closed form at alpha 0",
         configuration(InstrumentType::CapFloor, P{P::HullWhiteClosedForm{}}, {hull_white(Tag::SOFR, 0.0)}), ""},
        {"closed form at the smallest positive alpha",
         configuration(InstrumentType::EuropeanSwaption, P{P::HullWhiteClosedForm{}},
                       {hull_white(Tag::SOFR, std::numeric_limits<double>::denorm_min()), lgm(Tag::ESTR, 0.0)}),
         ""},
        {"tree at alpha 0",
         configuration(InstrumentType::SteppedCouponBond, P{P::TreeBased{}}, {hull_white(Tag::SOFR, 0.0)}), ""},
        {"fourier at a negative alpha",
         configuration(InstrumentType::SteppedCouponBond, fourier(50, 1024, 6.0), {hull_white(Tag::SOFR, -0.05)}),
         ""},
    };
    for (const Case& c : cases) {
        const Result<void> result = c.config.validate();
        if (c.error.empty()) {
            // The streamed text is evaluated only when the expectation fails, so error() is not
            // called on a successful result.
            EXPECT_TRUE(result.ok()) << c.name << ": " << result.error().to_string();
        } else {
            // This has to be an ASSERT: the next line reads the error, which exists only when the
            // validation failed. It also ends the whole test, so later cases are not run after
            // such a failure.
            ASSERT_FALSE(result.ok()) << c.name;
            EXPECT_EQ(result.error().to_string(), c.error) << c.name;
        }
    }
}

// Calls the grid check directly, without a pricer or an instrument type around it, and looks only
// at acceptance; the wording is covered by the validation cases.
TEST(PricerConfiguration, FourierGridChecks) {
    struct Case {
        std::uint64_t points;
        double deviations;
        bool ok;
    };
    // Points and deviations are varied one at a time around the valid pair 8 and 8.0. 4 is a power
    // of two but below the minimum, 12 is above it but no power of two, and 0 is neither. The
    // smallest positive double passes, so the lower bound on the deviations is zero itself and not
    // some small threshold.
    const Case cases[] = {
        {4, 8.0, false}, {8, 8.0, true}, {12, 8.0, false}, {1024, 8.0, true}, {0, 8.0, false},
        {8, 0.0, false}, {8, -1.0, false}, {8, std::numeric_limits<double>::infinity(), false},
        {8, std::nan(""), false}, {8, std::numeric_limits<double>::denorm_min(), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check_fourier_grid({c.points, c.deviations}).ok(), c.ok) << c.points << " " << c.deviations;
    }
}

// Debug text writes a whole double with its decimal, 8.0, unlike the validation messages, which
// shorten numbers (-0). The nested grids are written in full, in the same form that the
// incompatibility message embeds.
TEST(PricerImplementation, DebugTextOfFourierPricer) {
    EXPECT_EQ(debug(fourier(50, 512, 8.0)),
              "BackwardFourierEvolution { time_grid: TimeGridConfiguration { steps_per_year: 50, max_steps: 1000, "
              "day_counter: Actual365 }, fourier_grid: FourierGridConfiguration { points: 512, "
              "standard_deviations: 8.0 } }");
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// Lookup and validation treat duplicates differently: validate() refuses a repeated index, while
// the lookup works on the list as it stands and returns the earliest match.
TEST(PricerConfiguration, FindModelAssignmentTakesTheFirstOfTheIndex) {
    const MarketIndex sofr(MarketIndex::Tag::SOFR);
    const auto assignment = [](MarketIndex index, double alpha) {
        return PricingModelConfiguration{std::move(index),
                                         ModelConfiguration{ModelConfiguration::HullWhite{
                                             alpha, ParameterSource<GaussianRateModelParameters>::fixed({0.01})}}};
    };
    // The entry for another index comes first, so returning the front of the list would give 0.1.
    // The two SOFR entries differ only in alpha, which tells the first match (0.2) from the last
    // (0.3).
    const PricerConfiguration configuration{
        InstrumentType::EuropeanSwaption, PricerImplementation{PricerImplementation::HullWhiteClosedForm{}},
        {assignment(MarketIndex::equity("A"), 0.1), assignment(sofr, 0.2), assignment(sofr, 0.3)}};
    const PricingModelConfiguration* found = find_model_assignment(configuration, sofr);
    // Stops the test on a null pointer, which the next line would dereference.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::get<ModelConfiguration::HullWhite>(found->model.model).alpha, 0.2);
    // An equity index matches by its name as well as its kind: the list holds equity A, yet equity
    // B finds nothing.
    EXPECT_EQ(find_model_assignment(configuration, MarketIndex::equity("B")), nullptr);
    // An empty assignment list gives null too, so callers need one check for both situations.
    EXPECT_EQ(find_model_assignment(PricerConfiguration{InstrumentType::Swap, {}, {}}, sofr), nullptr);
}

}  // namespace
}  // namespace corvane
