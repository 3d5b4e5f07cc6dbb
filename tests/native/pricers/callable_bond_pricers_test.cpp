/*
 * Checks two pricers of callable bonds under a Hull-White short-rate model, one on a trinomial
 * tree and one by backward Fourier evolution, along with the lattice builder and an interpolation
 * routine. The pricing cases fill a CallableBondInputs, pair it with a model and grid, and compare
 * the value taken from the result with a closed form, plain spread discounting, the other pricer
 * or finite differences. The inputs hold only a pointer to the discount curve, so the curve has to
 * outlive the price call. Refusals are checked by the exact text or the opening words of the
 * error.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "bond_test_support.hpp"
#include "models/hullwhite/hull_white_closed_forms.hpp"
#include "pricers/fixedincome/backward_fourier_bond_pricer.hpp"
#include "pricers/fixedincome/tree_based_bond_pricer.hpp"
#include "pricers/lattice/hull_white_lattice.hpp"

namespace corvane {
namespace {

using namespace bond_testing;

// One step of half a year from a root at state 0. With a spacing of sqrt(3 V), probabilities of
// 1/6, 2/3 and 1/6 give a variance of (1/6 + 1/6) * 3V = V, so the branching reproduces the
// requested variance. The shift solves exp(-shift * 0.5) = exp(-0.015), which gives 0.03.
TEST(HullWhiteLattice, OneStochasticStepBranchesSymmetricallyAndFitsTheCurve) {
    const double variance = 1e-4;
    const HullWhiteLattice lattice = build_hull_white_lattice(1, 0.5, 0.1, {variance}, {std::exp(-0.03 * 0.5)}).take();
    ASSERT_EQ(lattice.transitions.size(), 1u);
    const LatticeTransition& root = lattice.transitions[0][0];
    EXPECT_EQ(root.down_node, -1);
    EXPECT_EQ(root.up_node, 1);
    EXPECT_NEAR(root.down_probability, 1.0 / 6.0, 1e-15);
    EXPECT_NEAR(root.middle_probability, 2.0 / 3.0, 1e-15);
    EXPECT_NEAR(root.up_probability, 1.0 / 6.0, 1e-15);
    EXPECT_EQ(lattice.levels[1], (std::vector<std::int64_t>{-1, 0, 1}));
    EXPECT_EQ(lattice.state_spacing[0], std::sqrt(3.0 * variance));
    EXPECT_NEAR(lattice.fitted_shift[0], 0.03, 1e-15);
}

// Without variance the lattice collapses to a single path, and each step's shift is the forward
// rate between neighbouring factors: their ratio is exp(-0.01), and 0.01 / 0.25 = 0.04 on all four
// steps.
TEST(HullWhiteLattice, ZeroVarianceGivesOneNodePerLevelOnTheForwardRates) {
    std::vector<double> discounts;
    for (int i = 1; i <= 4; ++i) discounts.push_back(std::exp(-0.04 * 0.25 * i));
    const HullWhiteLattice lattice = build_hull_white_lattice(4, 0.25, 0.05, std::vector<double>(4, 0.0), discounts).take();
    for (std::size_t i = 0; i < 4; ++i) {
        // levels has one entry more than there are steps, the root being level 0, while spacing
        // and shift are indexed by step. Hence i + 1 here and i below.
        EXPECT_EQ(lattice.levels[i + 1], std::vector<std::int64_t>{0});
        EXPECT_EQ(lattice.state_spacing[i], 0.0);
        EXPECT_NEAR(lattice.fitted_shift[i], 0.04, 1e-14);
    }
}

// Variances have to be all zero or all positive: a mix is refused in either order, because a step
// without variance has no spacing to branch on.
TEST(HullWhiteLattice, RefusesBrokenInputs) {
    const std::vector<double> curve{std::exp(-0.015), std::exp(-0.03)};
    const std::vector<double> broken{std::exp(-0.015), -1.0};
    struct Case {
        std::vector<double> variances;
        std::vector<double> discounts;
        std::string error;
    };
    // Each row breaks one thing. The first two pair a mixed variance list with a sound curve. The
    // last two keep the variances consistent and spoil the second factor, once for a stochastic
    // lattice and once for the one-node lattice, so the curve has to be checked on both routes.
    const Case cases[] = {
        {{0.0, 1e-4}, curve, "Hull-White tree requires positive variance on each stochastic interval"},
        {{1e-4, 0.0}, curve, "Hull-White tree requires positive variance on each stochastic interval"},
        {{1e-4, 1e-4}, broken, "Bond lattice requires positive discount factors"},
        {{0.0, 0.0}, broken, "Bond lattice requires positive discount factors"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_text(build_hull_white_lattice(2, 0.5, 0.1, c.variances, c.discounts)),
                  "Invalid value error: " + c.error);
    }
}

// A two-year zero paying 100 on 2027-01-02, optionally callable once a year
// from now at `strike`; curve 3 %, time grid 100 steps a year.
struct CallableZero {
    // inputs() hands out the address of this member, so a CallableZero has to stay alive as long
    // as the inputs made from it are in use.
    FlatCurve<double> curve{0.03};
    // The payment is stated twice, here and in the cashflows that inputs() fills. A change of
    // amount or date has to be made in both places, or the two descriptions of the bond disagree.
    Leg<DualFwd> leg = bond_leg({{100.0, ymd(2027, 1, 2)}});
    CallableBondInputs<double> inputs(std::vector<CallScheduleEntry> calls) const {
        CallableBondInputs<double> in;
        in.discount_curve = &curve;
        in.cashflows = {{100.0, ymd(2027, 1, 2)}};
        in.leg = leg;
        in.call_windows = std::move(calls);
        in.valuation_date = reference;
        return in;
    }
};

// At one year the holder keeps min(100 P(1,2), 96.5), which is 100 (x - max(x - P(1,2), 0)) with x
// = 0.965. Discounting the fixed part and pricing the rest as a put on the zero bond gives the
// expected value. The forward bond price is 100 exp(-0.03), about 97.04, so the call starts
// slightly in the money and its time value matters.
TEST(CallableBondPricers, TreeMatchesTheHullWhiteBondOptionClosedForm) {
    const CallableZero zero;
    const double alpha = 0.08;
    const double sigma = 0.012;
    const double strike = 96.5;
    // At 100 steps a year the call date falls on step 100 and the maturity on step 200, so the
    // tolerance below covers the tree's discretisation and no misplaced date.
    const std::optional<CallableBondModel> model = hull_white_model(alpha, {{0.0, sigma}}, {100, 5000, DayCounter::Actual365});
    const double tree =
        TreeBasedBondPricer::price(zero.inputs({{ymd(2026, 1, 2), std::nullopt, strike}}), model, 0.0).take();
    // The holder is short the issuer's call on the bond: V = 100 (X P(1) - Put(X)).
    const HullWhite closed_form_model(alpha, zero.curve);
    const double x = strike / 100.0;
    const double put = hull_white_zero_bond_put(closed_form_model, 1.0, 2.0, x, sigma, zero.curve).take();
    const double expected = 100.0 * (x * std::exp(-0.03) - put);
    EXPECT_NEAR(tree, expected, 2e-3);
    // The uncalled bond is worth about 94.18. The issuer's right can only lower that, so the tree
    // has to stay strictly below it.
    EXPECT_LT(tree, 100.0 * std::exp(-0.06));
}

TEST(CallableBondPricers, WithoutExerciseBothPricersRepriceTheCurveWhateverTheVolatility) {
    const CallableZero zero;
    const TimeGridConfiguration grid{24, 1000, DayCounter::Actual365};
    // A window that ended before settlement leaves no exercise.
    const auto inputs = zero.inputs({{ymd(2024, 6, 3), ymd(2024, 12, 2), 90.0}});
    for (const double sigma : {0.0, 0.01, 0.03}) {
        // The spread adds to the continuously compounded rate: at 0.02 the expected value is 100
        // exp(-0.05 * 2), about 90.48, against 94.18 without a spread. Volatility must not enter,
        // since the lattice is fitted to the curve.
        for (const double spread : {0.0, 0.02}) {
            const double expected = 100.0 * std::exp(-(0.03 + spread) * 2.0);
            const CallableBondModel model = hull_white_model(0.05, {{0.0, sigma}}, grid);
            EXPECT_NEAR(TreeBasedBondPricer::price(inputs, model, spread).take(), expected, 1e-10) << sigma;
            const FourierCallableBondModel fourier{model, {64, 8.0}};
            // The 64-point grid is coarser than a step's deviation: a small error once the state moves.
            EXPECT_NEAR(BackwardFourierEvolutionBondPricer::price(inputs, fourier, spread).take(), expected,
                        sigma == 0.0 ? 1e-10 : 3e-3)
                << sigma;
        }
    }
}

// Two independent numerical methods are compared on a bond with several exercise dates, where the
// closed form used for the zero no longer applies.
TEST(CallableBondPricers, FourierAgreesWithTheTreeOnACallableCouponBond) {
    const FlatCurve<double> curve(0.035);
    std::vector<Date> dates;
    // The first date only starts the accrual. Payments begin at index 1, so six dates give five
    // coupons.
    for (int year = 2025; year <= 2030; ++year) dates.push_back(ymd(year, 1, 2));
    const Leg<DualFwd> leg = bond_leg({{100.0, dates.back()}}, dates, 0.045, 100.0);
    CallableBondInputs<double> inputs;
    inputs.discount_curve = &curve;
    for (std::size_t i = 1; i < dates.size(); ++i) {
        // Coupons follow the actual days, so they are not all 4.5: the period from 2028-01-02 to
        // 2029-01-02 has 366 days and pays 4.5 * 366 / 365, about 4.512.
        inputs.cashflows.emplace_back(100.0 * 0.045 * year_fraction(DayCounter::Actual365, dates[i - 1], dates[i]),
                                      dates[i]);
    }
    inputs.cashflows.emplace_back(100.0, dates.back());
    inputs.leg = leg;
    inputs.call_windows = {{ymd(2027, 1, 2), ymd(2029, 1, 2), 100.0}};
    inputs.valuation_date = reference;
    // Sigma steps from 0.01 to 0.012 at two years, just when the call window opens, so both
    // pricers have to read the schedule by time and not take its first entry throughout.
    const CallableBondModel model = hull_white_model(0.05, {{0.0, 0.01}, {2.0, 0.012}}, {24, 1000, DayCounter::Actual365});
    const double tree = TreeBasedBondPricer::price(inputs, model, 0.0).take();
    const double fourier =
        BackwardFourierEvolutionBondPricer::price(inputs, FourierCallableBondModel{model, {256, 8.0}}, 0.0).take();
    // The same cash flows without the call, about 104.2. It is an upper bound for both callable
    // values.
    const double straight = discounted_value_at_spread<double>(inputs, 0.0).take();
    EXPECT_NEAR(fourier, tree, 0.02);
    EXPECT_LT(tree, straight - 0.5);  // the call is worth something
    // Raising the spread never raises the value.
    EXPECT_LT(TreeBasedBondPricer::price(inputs, model, 0.01).take(), tree);
}

// With sigma 0 the rate follows one known path, so exercise is a plain comparison at one year. The
// bond is then worth 100 exp(-0.03), about 97.04: a strike of 95 is exercised and gives 95
// exp(-0.03), about 92.19, while 99 is not and leaves 94.18.
TEST(CallableBondPricers, ZeroVolatilityFollowsTheSinglePathWithItsCalls) {
    const CallableZero zero;
    const TimeGridConfiguration grid{4, 1000, DayCounter::Actual365};
    const CallableBondModel model = hull_white_model(0.05, {{0.0, 0.0}}, grid);
    // Called at 95 one year out, below the bond's 100 P(2) / P(1) there; at 99 not called.
    for (const double strike : {95.0, 99.0}) {
        const auto called = zero.inputs({{ymd(2026, 1, 2), std::nullopt, strike}});
        const double expected = std::min(strike, 100.0 * std::exp(-0.03)) * std::exp(-0.03);
        EXPECT_NEAR(TreeBasedBondPricer::price(called, model, 0.0).take(), expected, 1e-10);
        EXPECT_NEAR(
            BackwardFourierEvolutionBondPricer::price(called, FourierCallableBondModel{model, {8, 5.0}}, 0.0).take(),
            expected, 1e-10);
    }
    // A call on the settlement date applies at the root: min(continuation, E).
    const auto today = zero.inputs({{reference, std::nullopt, 90.0}});
    // Without the call the bond is worth about 94.18, so the root takes the strike of 90. The
    // strike is not discounted, because exercise happens on the valuation date itself.
    EXPECT_NEAR(TreeBasedBondPricer::price(today, model, 0.0).take(), 90.0, 1e-12);
}

// With neither calls nor a model, both pricers are held to exact equality with the spread
// discounting function. A separate route that rounds differently would fail here.
TEST(CallableBondPricers, ABondWithoutModelIsValuedBySpreadDiscounting) {
    const CallableZero zero;
    const auto inputs = zero.inputs({});
    const double expected = discounted_value_at_spread<double>(inputs, 0.01).take();
    EXPECT_EQ(TreeBasedBondPricer::price(inputs, std::nullopt, 0.01).take(), expected);
    EXPECT_EQ(BackwardFourierEvolutionBondPricer::price(inputs, std::nullopt, 0.01).take(), expected);
}

TEST(CallableBondPricers, RefusalsOfTheGridAndTheModel) {
    const CallableZero zero;
    const auto inputs = zero.inputs({{ymd(2026, 1, 2), std::nullopt, 99.0}});
    const TimeGridConfiguration grid{4, 1000, DayCounter::Actual365};
    CallableBondModel empty_schedule = hull_white_model(0.05, {{0.0, 0.01}}, grid);
    // The schedule is emptied on a model that is otherwise complete, so the refusal can only come
    // from the missing sigmas. A fresh model is built afterwards for the remaining checks.
    empty_schedule.model.sigma_schedule.clear();
    EXPECT_EQ(error_text(TreeBasedBondPricer::price(inputs, empty_schedule, 0.0)),
              "Value not set error: Resolved Hull-White sigma schedule");
    // The 12 points used next are above the minimum of 8 but not a power of two, which isolates
    // that half of the rule.
    const CallableBondModel model = hull_white_model(0.05, {{0.0, 0.01}}, grid);
    EXPECT_EQ(error_text(BackwardFourierEvolutionBondPricer::price(inputs, FourierCallableBondModel{model, {12, 5.0}}, 0.0)),
              "Invalid value error: Fourier grid points must be a power of two and at least 8, got 12");
    // This curve makes the pricers meet a discount factor that is not positive. The Fourier call
    // below uses 8 points, the smallest size allowed, so the grid check passes and the curve check
    // is the one that answers. Each pricer reports the failure in its own words.
    FlatCurve<double> broken(0.03, 1.5);
    auto broken_inputs = inputs;
    broken_inputs.discount_curve = &broken;
    EXPECT_EQ(error_text(BackwardFourierEvolutionBondPricer::price(broken_inputs, FourierCallableBondModel{model, {8, 5.0}}, 0.0)),
              "Invalid value error: Backward Fourier evolution requires positive discount factors");
    EXPECT_EQ(error_text(TreeBasedBondPricer::price(broken_inputs, model, 0.0)),
              "Invalid value error: Bond lattice requires positive discount factors");
}

TEST(UniformGridInterpolation, FlatBeyondBothEndsAndLinearInside) {
    const std::vector<double> p{1.0, 3.0, 7.0};
    struct Case {
        double y;
        double expected;
    };
    const Case cases[] = {{-5.0, 1.0}, {0.0, 1.0}, {0.5, 2.0}, {1.0, 3.0}, {1.75, 6.0}, {2.0, 7.0}, {9.0, 7.0}};
    for (const Case& c : cases) EXPECT_EQ(interpolate_on_uniform_grid<double>(p, 0.0, 1.0, c.y), c.expected) << c.y;
    // NaN compares false with both ends, so it must come through as NaN and not be clamped to an
    // end value that would look like a valid price.
    EXPECT_TRUE(std::isnan(interpolate_on_uniform_grid<double>(p, 0.0, 1.0, std::nan(""))));
}

// The active copies give the plain values, and their derivatives match central
// differences in the spread, the curve's rate, the sigma and a coupon amount,
// with calls exercised on part of the lattice, on curves of either day counter.
TEST(CallableBondPricers, ActiveCopiesMatchPlainValuesAndFiniteDifferences) {
    std::vector<Date> dates{reference, ymd(2026, 1, 2), ymd(2027, 1, 2), ymd(2028, 1, 2)};
    const Leg<DualFwd> leg = bond_leg({{100.0, dates.back()}}, dates, 0.05, 100.0);
    const std::vector<CallScheduleEntry> calls{{ymd(2026, 1, 2), ymd(2027, 1, 2), 100.5}};
    const TimeGridConfiguration grid{12, 1000, DayCounter::Actual365};
    const FourierGridConfiguration fourier_grid{64, 8.0};
    // These defaults repeat the values given to the recorded variables further down. They have to
    // change together, or the plain and active valuations are taken at different points.
    struct Inputs {
        double rate = 0.03;
        double spread = 0.004;
        double sigma = 0.01;
        double coupon = 5.0;
    };
    struct Case {
        bool fourier;
        DayCounter curve_day_counter;
        double sigma;  // 0: the one-node lattice and the narrowest state grid
    };
    const Case cases[] = {{false, DayCounter::Actual365, 0.01}, {true, DayCounter::Actual365, 0.01},
                          {false, DayCounter::Actual360, 0.01}, {true, DayCounter::Actual360, 0.01},
                          {false, DayCounter::Actual365, 0.0},  {true, DayCounter::Actual365, 0.0}};
    for (const Case& c : cases) {
        // One generic lambda lays out the payments for both number types, so the plain and active
        // bonds cannot drift apart. The principal is converted to the same type as a constant and
        // carries no derivative.
        const auto flows = [&](auto coupon) {
            std::vector<std::pair<decltype(coupon), Date>> result;
            for (std::size_t i = 1; i < dates.size(); ++i) result.emplace_back(coupon, dates[i]);
            result.emplace_back(decltype(coupon)(100.0), dates.back());
            return result;
        };
        const auto plain = [&](Inputs x) {
            // Moves the default sigma to the row's sigma while keeping a bump. In a zero row, 0.01
            // + (0 - 0.01) gives exactly 0, and a bump of 1e-6 leaves about 1e-6.
            x.sigma += c.sigma - 0.01;
            const FlatCurve<double> curve(x.rate, std::nullopt, c.curve_day_counter);
            CallableBondInputs<double> in;
            in.discount_curve = &curve;
            in.cashflows = flows(x.coupon);
            in.leg = leg;
            in.call_windows = calls;
            in.valuation_date = reference;
            const CallableBondModel model = hull_white_model(0.05, {{0.0, x.sigma}}, grid);
            return c.fourier ? BackwardFourierEvolutionBondPricer::price(in, FourierCallableBondModel{model, fourier_grid},
                                                                          x.spread)
                                   .take()
                             : TreeBasedBondPricer::price(in, model, x.spread).take();
        };
        // Recording has to start before the variables are created, so that they and the valuation
        // built on them are recorded. It starts anew for each row and stops before the plain
        // valuations run.
        start_recording();
        const DualFwd rate = DualFwd::variable(0.03);
        const DualFwd spread = DualFwd::variable(0.004);
        const DualFwd sigma = DualFwd::variable(c.sigma);
        const DualFwd coupon = DualFwd::variable(5.0);
        const FlatCurve<DualFwd> curve(rate, std::nullopt, c.curve_day_counter);
        CallableBondInputs<DualFwd> in;
        in.discount_curve = &curve;
        in.cashflows = flows(coupon);
        in.leg = leg;
        in.call_windows = calls;
        in.valuation_date = reference;
        // The sigma that carries the derivative sits in the schedule. The fixed model beside it
        // keeps 0.01 even in the zero rows, where the value still has to match a plain valuation
        // at sigma 0.
        const ActiveCallableBondModel active{
            {fixed_hull_white(0.05, 0.01), {{0.0, sigma}}, nullptr, 0.05, std::nullopt}, grid};
        const DualFwd value =
            c.fourier ? BackwardFourierEvolutionBondPricer::price_ad(in, ActiveFourierCallableBondModel{active, fourier_grid}, spread).take()
                      : TreeBasedBondPricer::price_ad(in, active, spread).take();
        stop_recording();
        EXPECT_NEAR(value.v(), plain({}), 1e-10);
        // The backward pass fills the adjoints, so it has to succeed before any of them is read.
        // ASSERT ends the test otherwise.
        ASSERT_TRUE(value.backward().ok());
        const double h = 1e-6;
        // Both copies start from the defaults and move one input by h = 1e-6 each way. Taking the
        // difference over 2h cancels the second-order term, leaving an error of order h squared
        // plus rounding.
        const auto central = [&](auto bump) {
            Inputs up;
            Inputs down;
            bump(up, h);
            bump(down, -h);
            return (plain(up) - plain(down)) / (2 * h);
        };
        EXPECT_NEAR(spread.adjoint().value(), central([](Inputs& x, double e) { x.spread += e; }), 1e-4);
        EXPECT_NEAR(rate.adjoint().value(), central([](Inputs& x, double e) { x.rate += e; }), 1e-4);
        // At sigma 0 the downward bump would ask for a volatility of -1e-6, so no central
        // difference exists there. The other three derivatives are still compared.
        if (c.sigma > 0.0) {
            EXPECT_NEAR(sigma.adjoint().value(), central([](Inputs& x, double e) { x.sigma += e; }), 1e-4);
        }
        // With the exercise decisions held fixed the value is linear in the coupon, so the
        // difference has no curvature error and the tolerance can be tighter.
        EXPECT_NEAR(coupon.adjoint().value(), central([](Inputs& x, double e) { x.coupon += e; }), 1e-6);
    }
}

// A call that is never exercised leaves the straight discounted value, whatever
// day counter lays out the grid: the curve is read at the grid's instants by date.
// Each grid has one step a day, so every payment sits on a step.
TEST(CallableBondPricers, ANeverCalledBondIsWorthItsStraightValueWhateverTheGridDayCounter) {
    const FlatCurve<double> curve(0.03, std::nullopt, DayCounter::Actual360);
    std::vector<Date> dates{reference, ymd(2026, 1, 2), ymd(2027, 1, 2)};
    CallableBondInputs<double> inputs;
    inputs.discount_curve = &curve;
    inputs.cashflows = {{5.0, dates[1]}, {5.0, dates[2]}, {100.0, dates[2]}};
    inputs.leg = bond_leg({{100.0, dates.back()}}, dates, 0.05, 100.0);
    // A strike of 1e6 is far above anything the bond can be worth, so the window is live within
    // the grid but the minimum always picks continuation.
    inputs.call_windows = {{ymd(2025, 6, 2), ymd(2026, 12, 2), 1e6}};
    inputs.valuation_date = reference;
    const double straight = discounted_value_at_spread<double>(inputs, 0.0).take();
    struct Case {
        DayCounter grid_day_counter;
        std::uint64_t steps_per_year;
    };
    // The first coupon, 365 days out, lands on step 365 under both actual counters and on step 360
    // under Thirty360. The maturity lands on 730, 730 and 720. A grid time therefore means
    // different dates under different counters, which is why the curve has to be read by date.
    const Case cases[] = {{DayCounter::Actual365, 365}, {DayCounter::Actual360, 360}, {DayCounter::Thirty360, 360}};
    for (const Case& c : cases) {
        const CallableBondModel model = hull_white_model(0.05, {{0.0, 0.01}}, {c.steps_per_year, 5000, c.grid_day_counter});
        EXPECT_NEAR(TreeBasedBondPricer::price(inputs, model, 0.0).take(), straight, 1e-9) << name(c.grid_day_counter);
        EXPECT_NEAR(BackwardFourierEvolutionBondPricer::price(inputs, FourierCallableBondModel{model, {1024, 10.0}}, 0.0)
                        .take(),
                    straight, 2e-5)  // the state grid's interpolation error
            << name(c.grid_day_counter);
    }
}

// A grid whose lattice or stored levels cannot fit is refused before it is built.
TEST(CallableBondPricers, RefusesGridsThatCannotFit) {
    // The bond runs two years, so the step count is twice steps_per_year and there is one level
    // more than steps.
    const CallableZero zero;
    const auto inputs = zero.inputs({{ymd(2026, 1, 2), std::nullopt, 99.0}});
    struct Case {
        bool fourier;
        std::uint64_t steps_per_year;
        std::uint64_t points;
        std::string error;
    };
    // In the first row the 10000001 levels alone exceed the limit. In the second, levels widen by
    // one node on each side, so the first n levels hold n * n nodes: 2896 levels hold 8386816 and
    // fit, while 2897 hold 8392609, the count reported where the limit is passed. In the third,
    // 80001 * 1024 is 81921024 values.
    const Case cases[] = {
        {false, 5000000, 0, "Hull-White lattice needs 10000001 nodes, more than the 8388608 a valuation may use; use fewer time steps"},
        {false, 20000, 0, "Hull-White lattice needs 8392609 nodes, more than the 8388608 a valuation may use; use fewer time steps"},
        {true, 40000, 1024,
         "Backward Fourier evolution needs 80001 levels of 1024 points, more than the 67108864 values a valuation may "
         "hold; use fewer time steps or points"},
    };
    for (const Case& c : cases) {
        // The step cap of 100000000 is far above any row's step count, so it cannot coarsen the
        // grid before the size checks see it.
        const CallableBondModel model = hull_white_model(0.05, {{0.0, 0.01}}, {c.steps_per_year, 100000000, DayCounter::Actual365});
        const auto result = c.fourier ? BackwardFourierEvolutionBondPricer::price(inputs, FourierCallableBondModel{model, {c.points, 8.0}}, 0.0)
                                      : TreeBasedBondPricer::price(inputs, model, 0.0);
        EXPECT_EQ(error_text(result), "Invalid value error: " + c.error);
    }
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

using namespace bond_testing;

// A 5 % annual bond of 100 over `years` model years, every payment on a grid step
// (365 days to the year, Actual365), callable yearly at `strike` or, with none, by
// a window that ended before settlement (a call never exercised).
CallableBondInputs<double> yearly_bond(const FlatCurve<double>& curve, int years, std::optional<double> strike) {
    std::vector<Date> dates;
    // Whole multiples of 365 days, not calendar anniversaries, keep payment k at exactly k years
    // under Actual365 and so on step 48k of a 48-step grid. Calendar dates would drift off the
    // steps with each leap day.
    for (int k = 0; k <= years; ++k) dates.push_back(reference.add_days(365 * k));
    CallableBondInputs<double> inputs;
    inputs.discount_curve = &curve;
    for (std::size_t k = 1; k < dates.size(); ++k) inputs.cashflows.emplace_back(5.0, dates[k]);
    inputs.cashflows.emplace_back(100.0, dates.back());
    inputs.leg = bond_leg({{100.0, dates.back()}}, dates, 0.05, 100.0);
    if (strike) {
        // The condition k + 1 < size leaves out the maturity and the start at 1 leaves out
        // settlement: a 10-year bond has 11 dates and nine calls.
        for (std::size_t k = 1; k + 1 < dates.size(); ++k) inputs.call_windows.push_back({dates[k], std::nullopt, *strike});
    } else {
        inputs.call_windows = {{ymd(2024, 1, 2), ymd(2024, 6, 3), 100.0}};
    }
    inputs.valuation_date = reference;
    return inputs;
}

// At the model's bounds, mean reversion 0 and a small negative one included, on
// both lattices at their default step and state grids: a call never exercised leaves the straight
// value, and a bond callable yearly at 50 is worth between 0 and that value. A
// Fourier grid that cannot hold the state is refused, naming the field to raise.
TEST(CallableBondPricers, AtTheModelsBoundsBothLatticesKeepTheStraightValueAndItsBounds) {
    const FlatCurve<double> curve(0.04);
    // 48 steps a year as by default; max_steps leaves 50 years with every payment on a step.
    const TimeGridConfiguration grid{48, 4096, DayCounter::Actual365};
    const FourierGridConfiguration fourier_grid{1024, 10.0};
    struct Case {
        double alpha;
        double sigma;
        int years;
        bool fourier_holds;
        bool tree_holds = true;
    };
    // What decides whether a grid holds is the spread of the state. At sigma 0.5 and alpha 0 its
    // deviation after 10 years is 0.5 * sqrt(10), about 1.58. At alpha 5 it levels off near 0.5 /
    // sqrt(10), about 0.16, so even 50 years fit.
    const Case cases[] = {
        {0.0, 0.005, 10, true},     {0.0, 0.005, 50, true},    {0.0, 0.5, 10, false},
        {-0.05, 0.005, 30, true},   {-0.05, 0.005, 10, true},  {-0.05, 0.5, 30, false},
        {0.0001, 0.005, 50, true},  {0.0001, 0.5, 10, false},  {0.0001, 0.5, 30, false},
        {0.0001, 0.5, 50, false, false}, {5.0, 0.005, 50, true}, {5.0, 0.5, 10, true},
        {5.0, 0.5, 30, true},       {5.0, 0.5, 50, true},
    };
    for (const Case& c : cases) {
        const CallableBondModel model = hull_white_model(c.alpha, {{0.0, c.sigma}}, grid);
        const FourierCallableBondModel fourier{model, fourier_grid};
        const auto never = yearly_bond(curve, c.years, std::nullopt);
        const auto called = yearly_bond(curve, c.years, 50.0);
        const double straight = discounted_value_at_spread<double>(never, 0.0).take();
        const std::string row = std::to_string(c.alpha) + " " + std::to_string(c.sigma) + " " + std::to_string(c.years);
        // Without a tree value there is nothing to set the other checks against, so the row ends
        // after the refusal.
        if (!c.tree_holds) {
            EXPECT_TRUE(error_text(TreeBasedBondPricer::price(never, model, 0.0))
                            .starts_with("Invalid value error: Hull-White lattice: the bond's values overflow"))
                << row;
            continue;
        }
        // The tolerance is relative to the straight value.
        EXPECT_NEAR(TreeBasedBondPricer::price(never, model, 0.0).take(), straight, 1e-9 * straight) << row;
        const double tree = TreeBasedBondPricer::price(called, model, 0.0).take();
        // Cash flows and strike are all positive, so no discounted minimum of them can fall below
        // 0, and the issuer's right can only take value from the holder.
        EXPECT_GE(tree, 0.0) << row;
        EXPECT_LE(tree, straight) << row;
        if (!c.fourier_holds) {
            EXPECT_TRUE(error_text(BackwardFourierEvolutionBondPricer::price(never, fourier, 0.0))
                            .starts_with("Invalid value error: Backward Fourier evolution: the state grid of 10 "
                                         "standard deviations does not hold the Hull-White state"))
                << row;
            continue;
        }
        EXPECT_NEAR(BackwardFourierEvolutionBondPricer::price(never, fourier, 0.0).take(), straight, 2e-3) << row;
        const double on_grid = BackwardFourierEvolutionBondPricer::price(called, fourier, 0.0).take();
        EXPECT_GE(on_grid, 0.0) << row;
        // The upper bound gets the same slack as the straight value above, because interpolation
        // on the state grid can push the result slightly over it.
        EXPECT_LE(on_grid, straight + 2e-3) << row;
        EXPECT_NEAR(on_grid, tree, 2e-2) << row;
    }
}

// Values are continuous as the mean reversion passes through 0.
TEST(CallableBondPricers, ValuesAreContinuousThroughZeroMeanReversion) {
    const FlatCurve<double> curve(0.04);
    const TimeGridConfiguration grid{48, 2048, DayCounter::Actual365};
    // Twenty years at 48 steps need 960 steps, below the cap of 2048, so the yearly dates stay on
    // steps.
    const auto called = yearly_bond(curve, 20, 101.0);
    for (const bool fourier : {false, true}) {
        const auto value = [&](double alpha) {
            const CallableBondModel model = hull_white_model(alpha, {{0.0, 0.01}}, grid);
            return fourier ? BackwardFourierEvolutionBondPricer::price(called, FourierCallableBondModel{model, {1024, 10.0}}, 0.0)
                                 .take()
                           : TreeBasedBondPricer::price(called, model, 0.0).take();
        };
        // No jump at 0: the values on both sides lie on one smooth curve through it.
        const double at_zero = value(0.0);
        // The value may have a slope in alpha, so the two one-sided changes are compared with each
        // other and not with 0. The slope cancels and only curvature of order 1e-12 remains, while
        // a jump at 0 would show. Variance terms such as (1 - exp(-2aT)) / (2a) are 0/0 there and
        // need their limit T.
        EXPECT_NEAR(value(1e-6) - at_zero, at_zero - value(-1e-6), 1e-8) << fourier;
        EXPECT_GT(value(0.01), at_zero);  // mean reversion narrows the state: the call is worth less to the issuer
    }
}

}  // namespace
}  // namespace corvane
