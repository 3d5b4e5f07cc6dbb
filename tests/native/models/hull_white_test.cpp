// Hull-White model: variance integrals and step variances against their closed
// forms, the schedule rule, the path step, and its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "models/hullwhite/hull_white.hpp"
#include "models/model_test_support.hpp"

namespace corvane {
namespace {

using testing::error_text;
using testing::FlatCurve;

// Checks the Hull-White helpers against numbers reached by a second route. A sigma schedule, pairs
// of start time and sigma, is the input most tests share: it is resolved into one variance per
// step, integrated between two times, looked up at a time and checked for order. The integral runs
// on plain doubles and on recorded DualFwd values, so each run checks the other. The last test
// drives a whole model, which needs its sigma set before it can simulate a path.
TEST(HullWhiteVariance, StepVariancesMatchClosedForms) {
    struct Row {
        double a;
        std::vector<SigmaNode<double>> schedule;
        double dt;
        std::vector<double> expected;
    };
    const double s = 0.01, a = 0.1, dt = 0.25;
    // With these numbers 1e-4 * (1 - e^{-0.05}) / 0.2 = 2.4385e-5, a little under s^2 dt = 2.5e-5.
    const double flat = s * s * (1.0 - std::exp(-2.0 * a * dt)) / (2.0 * a);
    // For a tiny mean reversion 1 - e^{-2 a dt} loses its digits to rounding, so those rows expect
    // the limit sigma^2 dt.
    const Row rows[] = {
        {a, {{0.0, s}}, dt, {flat, flat, flat}},
        {5e-13, {{0.0, s}}, dt, {s * s * dt, s * s * dt, s * s * dt}},
        // First node after the start still charges its sigma from s on.
        {1e-14, {{10.0, s}}, dt, {s * s * dt, s * s * dt}},
        // Step 1 [0.25, 0.5] lies inside the second segment; step 0 straddles nothing.
        {1e-14, {{0.0, 0.01}, {0.25, 0.02}, {0.75, 0.03}}, dt,
         {1e-4 * 0.25, 4e-4 * 0.25, 4e-4 * 0.25, 9e-4 * 0.25}},
        // A node inside a step splits it.
        {1e-14, {{0.0, 0.01}, {0.1, 0.02}}, dt, {1e-4 * 0.1 + 4e-4 * 0.15}},
    };
    for (const Row& row : rows) {
        const auto v = resolve_hull_white_sigma_schedule_plain(row.a, row.schedule, row.expected.size(), row.dt);
        ASSERT_TRUE(v.ok());
        ASSERT_EQ(v->size(), row.expected.size());
        for (std::size_t k = 0; k < v->size(); ++k) EXPECT_NEAR((*v)[k], row.expected[k], 1e-18) << k;
    }
    EXPECT_EQ(error_text(resolve_hull_white_sigma_schedule_plain(0.1, {}, 3, 0.1)),
              "Value not set error: Resolved Hull-White sigma schedule");
    const std::vector<SigmaNode<double>> one = {{0.0, s}};
    EXPECT_TRUE(resolve_hull_white_sigma_schedule_plain(0.1, one, 0, 0.1)->empty());
    // The last index would be 2^32, one past the largest u32.
    EXPECT_EQ(error_text(resolve_hull_white_sigma_schedule_plain(0.1, one, (std::uint64_t{1} << 32) + 1, 1e-9)),
              "Invalid value error: Hull-White time index exceeds u32");
}

TEST(HullWhiteVariance, ActiveIntegralDifferentiatesInSigmasOnly) {
    const double a = 0.07;
    const std::vector<SigmaNode<double>> plain = {{0.0, 0.01}, {1.0, 0.015}, {2.0, 0.012}};
    start_recording();
    std::vector<SigmaNode<DualFwd>> active;
    for (const auto& [t, s] : plain) active.emplace_back(t, DualFwd::variable(s));
    // The range 0.5 to 2.7 touches all three segments, so each sigma has a non-zero derivative to
    // compare.
    const DualFwd v = hull_white_integral<DualFwd>(a, active, 0.5, 2.7);
    stop_recording();
    EXPECT_NEAR(v.v(), hull_white_integral<double>(a, plain, 0.5, 2.7), 1e-18);
    ASSERT_TRUE(v.backward().ok());
    for (std::size_t k = 0; k < plain.size(); ++k) {
        auto up = plain, down = plain;
        up[k].second += 1e-6;
        down[k].second -= 1e-6;
        // The integral is quadratic in each sigma, so a central difference has rounding error
        // only.
        const double fd = (hull_white_integral<double>(a, up, 0.5, 2.7) - hull_white_integral<double>(a, down, 0.5, 2.7)) / 2e-6;
        EXPECT_NEAR(active[k].second.adjoint().value(), fd, 1e-9) << k;
    }
    clear_tape();

    std::vector<DualFwd> buffer(3);
    // Indices 2, 3 and 4 fill the three slots with 0.5 k + 0.1; the end index 5 is left out.
    hull_white_grid_times_fill(DualFwd(0.5), DualFwd(0.1), 2, 5, buffer);
    EXPECT_DOUBLE_EQ(buffer[0].v(), 1.1);
    EXPECT_DOUBLE_EQ(buffer[2].v(), 2.1);
}

TEST(HullWhiteVariance, ScheduleOrderCheck) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // True means refused. Equal times count as out of order, and so does NaN, which a plain "next
    // <= previous" test would let through.
    const std::pair<std::vector<SigmaNode<double>>, bool> rows[] = {
        {{}, false},
        {{{1.0, 0.01}}, false},
        {{{0.0, 0.01}, {1.0, 0.01}}, false},
        {{{0.0, 0.01}, {0.0, 0.01}}, true},
        {{{1.0, 0.01}, {0.5, 0.01}}, true},
        {{{0.0, 0.01}, {nan, 0.01}}, true},
    };
    for (const auto& [nodes, expected] : rows) EXPECT_EQ(schedule_times_not_increasing<double>(nodes), expected);
    const std::vector<SigmaNode<double>> schedule = {{1.0, 0.1}, {2.0, 0.2}, {3.0, 0.3}};
    // The first sigma also holds before its node, a node's own time already takes its sigma, and
    // the last one holds on.
    EXPECT_EQ(sigma_at<double>(schedule, 0.5), 0.1);
    EXPECT_EQ(sigma_at<double>(schedule, 2.0), 0.2);
    EXPECT_EQ(sigma_at<double>(schedule, 9.0), 0.3);
}

TEST(HullWhitePath, ShortRateSteps) {
    const FlatCurve<double> curve(0.02);
    HullWhite model(0.1, curve);
    const std::vector<double> times = {1.0 / 12, 2.0 / 12, 3.0 / 12};
    const std::vector<double> draws = {0.3, -1.2, 0.7};
    std::vector<double> scenario(3);
    // This must run before a sigma is set below.
    EXPECT_EQ(error_text(model.simulate_path(times, draws, scenario)),
              "Invalid value error: HullWhite: vol_func not set (calibrate first)");

    const double s = 0.01, a = 0.1, dt = 1.0 / 12;
    model.set_constant_sigma(s);
    ASSERT_TRUE(model.simulate_path(times, draws, scenario).ok());
    // r = f(0, t) + sigma^2 / (2 a^2) (1 - e^{-a t})^2 + x, f the flat curve's 2 %.
    const auto convexity = [&](double t) { return s * s / (2 * a * a) * std::pow(1.0 - std::exp(-a * t), 2); };
    const double x1 = std::sqrt(dt) * s * 0.3;
    EXPECT_NEAR(scenario[0], 0.02 + convexity(dt) + x1, 1e-12);
    // Mean reversion acts on the state at the step's start, without an exponential: 0.000866 -
    // 0.0000072 - 0.003464 = -0.002605.
    const double x2 = x1 - a * x1 * dt + std::sqrt(dt) * s * -1.2;
    EXPECT_NEAR(scenario[1], 0.02 + convexity(2 * dt) + x2, 1e-12);

    // Without mean reversion the convexity is sigma^2 t^2 / 2.
    HullWhite flat(0.0, curve);
    flat.set_constant_sigma(s);
    // Zero draws keep x at zero, leaving only the convexity, 3.125e-6 at t = 0.25.
    const std::vector<double> zeros(3, 0.0);
    ASSERT_TRUE(flat.simulate_path(times, zeros, scenario).ok());
    EXPECT_NEAR(scenario[2], 0.02 + s * s * 0.25 * 0.25 / 2, 1e-12);

    const std::vector<double> negative = {-0.1};
    // The model has its sigma by now, so the refusal comes from the time.
    EXPECT_EQ(error_text(model.simulate_path(negative, draws, scenario)),
              "Invalid value error: Time must be non-negative");
}

}  // namespace
}  // namespace corvane
