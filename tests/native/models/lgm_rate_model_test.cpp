// LGM rate model: its component formulas against closed forms, the active form
// against central differences, the schedule checks, the configuration path and the
// plain short-rate generator.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "models/lgm/lgm_rate_model.hpp"
#include "models/model_environment.hpp"
#include "models/model_test_support.hpp"

namespace corvane {
namespace {

using testing::error_text;
using testing::FlatCurve;

std::shared_ptr<const YieldTermStructure<double>> flat(double rate) {
    return std::make_shared<FlatCurve<double>>(rate);
}

// Dereferences the result of create without looking at it, so it takes schedules that create
// accepts; ScheduleChecks calls create itself to read the errors.
LgmRateModel<double> model(double lambda, std::vector<SigmaNode<double>> schedule, double rate = 0.02) {
    return *LgmRateModel<double>::create(lambda, flat(rate), std::move(schedule));
}

TEST(LgmRateModel, ComponentsMatchClosedForms) {
    const double s = 0.01, l = 0.01;
    const auto m = model(l, {{0.0, s}});
    EXPECT_EQ(big_h(m, 0.0), 0.0);
    // At lambda 0.01 the ten-year value is (1 - 0.904837) / 0.01, about 9.516, visibly below the
    // 10 that no mean reversion would give.
    EXPECT_DOUBLE_EQ(big_h(m, 10.0), (1.0 - std::exp(-0.1)) / 0.01);
    EXPECT_DOUBLE_EQ(zeta(m, 3.0), s * s * (std::exp(2 * l * 3.0) - 1.0) / (2 * l));
    EXPECT_EQ(zeta(m, 0.0), 0.0);
    // A time before the start is no error for zeta, which has accumulated no variance there;
    // discount_bond, further down, refuses a negative time.
    EXPECT_EQ(zeta(m, -1.0), 0.0);
    // A lambda this small must take the limit forms H(t) = t and zeta(t) = sigma^2 t. Evaluated
    // directly, 1 - exp(-2.5e-15) is a difference of some 23 spacings of 1.1e-16, so the quotient
    // would miss 2.5 by about 2 %.
    const auto small = model(1e-15, {{0.0, s}});
    EXPECT_EQ(big_h(small, 2.5), 2.5);
    EXPECT_DOUBLE_EQ(zeta(small, 3.0), s * s * 3.0);
    EXPECT_EQ(alpha(small, 3.0), s);

    // The first node's sigma covers [0, t2) in zeta and applies before its time.
    const auto late = model(0.0, {{1.0, 0.01}, {2.0, 0.02}});
    // Without mean reversion zeta is the plain sum of sigma^2 times length: two years at 0.01 and
    // one at 0.02 give 2e-4 + 4e-4 = 6e-4.
    EXPECT_DOUBLE_EQ(zeta(late, 3.0), 1e-4 * 2.0 + 4e-4 * 1.0);
    EXPECT_EQ(alpha(late, 0.5), 0.01);

    // Bonds: zeta(0) = 0 leaves the state term only.
    const double x = 0.003;
    EXPECT_NEAR(*discount_bond(m, 0.0, 5.0, x), std::exp(-0.02 * 5.0) * std::exp(-big_h(m, 5.0) * x), 1e-15);
    // The numeraire and bond are consistent: N(t) P(t, T) averages to DF(T); with x
    // at 0 the bond carries the convexity term only.
    const double h1 = big_h(m, 1.0), h3 = big_h(m, 3.0), z1 = zeta(m, 1.0);
    // The factor exp(-0.04) is DF(3) / DF(1), two years at 2 %.
    EXPECT_NEAR(*discount_bond(m, 1.0, 3.0, 0.0), std::exp(-0.04) * std::exp(-0.5 * (h3 * h3 - h1 * h1) * z1), 1e-15);
    EXPECT_NEAR(*numeraire(m, 1.0, x), std::exp(h1 * x + 0.5 * h1 * h1 * z1) / std::exp(-0.02), 1e-15);
    // f(0, T) is the curve's instantaneous forward: 2 % on a flat 2 % continuous curve.
    EXPECT_NEAR(*instantaneous_forward(m, 1.0, 1.0, x), 0.02 + std::exp(-l) * (x + h1 * z1), 1e-12);
    EXPECT_EQ(error_text(discount_bond(m, -1.0, 1.0, 0.0)), "Invalid value error: Time must be non-negative");
    // A step carries the exact variance zeta(t + dt) - zeta(t) over it: alpha(t)
    // only in the limit dt -> 0 or without mean reversion; alpha(t) again when the
    // step adds no variance.
    const double growth = s * s * (std::exp(2 * l * 1.5) - std::exp(2 * l)) / (2 * l);
    // The fifth argument is a drift rate, so 0.1 over half a year adds 0.05. The sixth is a
    // Brownian increment, multiplied by the volatility with no further sqrt(dt); a caller holding
    // a standard normal must scale it first.
    EXPECT_DOUBLE_EQ(step_state(m, 1.0, x, 0.5, 0.1, 0.2), x + 0.05 + 0.2 * std::sqrt(growth / 0.5));
    EXPECT_NEAR(step_volatility(m, 1.0, 1e-7), alpha(m, 1.0), 1e-9);
    EXPECT_EQ(step_volatility(small, 1.0, 30.0), s);
    // The step from 0.5 to 2.5 straddles the node at 2: 1.5 years at 0.01 and 0.5 at 0.02 make
    // 3.5e-4, or 1.75e-4 a year, a volatility of about 0.0132.
    EXPECT_DOUBLE_EQ(step_volatility(late, 0.5, 2.0), std::sqrt((1e-4 * 1.5 + 4e-4 * 0.5) / 2.0));
    EXPECT_EQ(step_volatility(model(l, {{0.0, 0.0}}), 1.0, 0.5), 0.0);
    // A step of zero length would divide zero variance by zero time; the volatility at its start
    // stands in.
    EXPECT_EQ(step_volatility(m, 1.0, 0.0), alpha(m, 1.0));
}

TEST(LgmRateModel, ActiveFormDifferentiates) {
    const double lambda = 0.03, s0 = 0.01, s1 = 0.012, x0 = 0.004;
    // The plain-number twin of the recorded expression below, rebuilt from its inputs for each
    // bump. The bond date 2 and the step from 1 to 2 both reach past the node at 1.5, so each of
    // the two sigmas has a sensitivity to compare.
    const auto value = [&](double l, double a, double b, double x) {
        auto m = *LgmRateModel<double>::create(l, flat(0.025), {{0.0, a}, {1.5, b}});
        return *discount_bond(m, 2.0, 4.0, x) * *numeraire(m, 2.0, x) + step_state(m, 1.0, x, 1.0, 0.0, 0.3);
    };
    start_recording();
    const DualFwd l = DualFwd::variable(lambda), a = DualFwd::variable(s0), b = DualFwd::variable(s1);
    const DualFwd x = DualFwd::variable(x0);
    // The curve's rate is a constant here, so the sweep yields sensitivities to lambda, the two
    // sigmas and the state.
    auto curve = std::make_shared<FlatCurve<DualFwd>>(DualFwd(0.025));
    const auto m = *LgmRateModel<DualFwd>::create(l, curve, {{0.0, a}, {1.5, b}});
    const DualFwd y = *discount_bond(m, 2.0, 4.0, x) * *numeraire(m, 2.0, x) + step_state(m, 1.0, x, 1.0, DualFwd(0.0), 0.3);
    // Without variance over the step the state keeps a finite sensitivity to sigma.
    const DualFwd z = DualFwd::variable(0.0);
    const auto still = *LgmRateModel<DualFwd>::create(l, curve, {{0.0, z}});
    const DualFwd y_still = step_state(still, 1.0, x, 1.0, DualFwd(0.0), 0.3);
    stop_recording();
    EXPECT_NEAR(y.v(), value(lambda, s0, s1, x0), 1e-15);
    ASSERT_TRUE(y.backward().ok());
    // For values near 1, rounding in the central difference is about 1e-16 / 1e-6 = 1e-10, well
    // inside the 1e-7 allowed.
    const double h = 1e-6;
    EXPECT_NEAR(l.adjoint().value(), (value(lambda + h, s0, s1, x0) - value(lambda - h, s0, s1, x0)) / (2 * h), 1e-7);
    EXPECT_NEAR(a.adjoint().value(), (value(lambda, s0 + h, s1, x0) - value(lambda, s0 - h, s1, x0)) / (2 * h), 1e-7);
    EXPECT_NEAR(b.adjoint().value(), (value(lambda, s0, s1 + h, x0) - value(lambda, s0, s1 - h, x0)) / (2 * h), 1e-7);
    EXPECT_NEAR(x.adjoint().value(), (value(lambda, s0, s1, x0 + h) - value(lambda, s0, s1, x0 - h)) / (2 * h), 1e-7);
    // This second result also depends on l and x, so the adjoints of y are read before its sweep
    // can change them.
    ASSERT_TRUE(y_still.backward().ok());
    // The square root of the variance has an infinite slope at sigma 0. Using alpha(1) = sigma
    // exp(lambda) there instead leaves the derivative 0.3 exp(0.03), about 0.309.
    EXPECT_DOUBLE_EQ(z.adjoint().value(), 0.3 * std::exp(lambda));
    clear_tape();
}

TEST(LgmRateModel, ScheduleChecks) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const char* empty = "Invalid value error: LgmRateModel: sigma schedule cannot be empty";
    const char* order = "Invalid value error: LgmRateModel: sigma schedule times must be strictly increasing";
    // A null message marks a schedule that must be accepted. Equal times fail because the order is
    // strict, and a NaN time fails although every ordered comparison with it is false, so a check
    // written as "next <= previous" would let it through. A negative first time passes.
    const std::pair<std::vector<SigmaNode<double>>, const char*> rows[] = {
        {{}, empty},
        {{{0.0, 0.01}, {1.0, 0.01}, {1.0, 0.01}}, order},
        {{{0.0, 0.01}, {nan, 0.01}}, order},
        {{{-3.0, 0.01}}, nullptr},
    };
    for (const auto& [schedule, error] : rows) {
        const auto m = LgmRateModel<double>::create(0.01, flat(0.02), schedule);
        if (error) {
            EXPECT_EQ(error_text(m), error);
        } else {
            EXPECT_TRUE(m.ok());
        }
    }
}

// Stands in for market calibration: it either fails or hands over a schedule chosen by the test,
// so that from_configuration can be followed without a volatility surface.
class NoEnvironment final : public ModelEnvironment {
public:
    // Left empty, calibration fails; otherwise these nodes are copied into the Hull-White model as
    // its result.
    std::vector<SigmaNode<double>> calibrated;
    const CurveElement* discount_curve(const MarketIndex&) const override { return nullptr; }
    Result<void> calibrate_hull_white_to_volatility(HullWhite& model, const MarketIndex&,
                                                    const ModelCalibrationConfiguration&, const QuoteSource&,
                                                    Level) const override {
        if (calibrated.empty()) return CoreError::not_found("Volatility surface not found for index SOFR");
        model.vol_func = calibrated;
        return {};
    }
    Result<PiecewiseConstantVolatility> bootstrap_black_term_volatility(const ModelCalibrationConfiguration&, Date,
                                                                        DayCounter) const override {
        return CoreError::not_implemented("term volatility");
    }
};

// Knows the reference date and no quotes: neither a fixed sigma nor the calibration above looks
// one up.
class NoQuotes final : public QuoteSource {
public:
    std::optional<Quote> quote(std::string_view) const override { return std::nullopt; }
    Date reference_date() const override { return Date::from_ymd(2025, 1, 2); }
};

TEST(LgmRateModel, FromConfiguration) {
    NoEnvironment environment;
    const NoQuotes quotes;
    const auto lgm = [](double sigma) {
        return ModelConfiguration{ModelConfiguration::Lgm{
            0.02, ParameterSource<GaussianRateModelParameters>::fixed({sigma})}};
    };
    // Captures the environment by reference, so schedules assigned to it later in the test are
    // seen by the next build.
    const auto build = [&](const ModelConfiguration& c) {
        return LgmRateModel<double>::from_configuration(c, MarketIndex::Tag::SOFR, flat(0.02), environment, quotes,
                                                        Level::Mid);
    };
    // Negative zero compares equal to zero and must pass as a sigma; a check of the sign bit would
    // refuse it.
    const auto fixed = build(lgm(-0.0));
    ASSERT_TRUE(fixed.ok());
    EXPECT_EQ(fixed->sigma_schedule().size(), 1u);
    EXPECT_EQ(fixed->lambda(), 0.02);
    // Each sigma is paired with its spelling in the message. NaN is not below zero, so a test for
    // negative values alone would miss it.
    const std::pair<double, const char*> refused[] = {
        {-0.01, "-0.01"}, {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"}};
    for (const auto& [sigma, text] : refused) {
        EXPECT_EQ(error_text(build(lgm(sigma))),
                  std::string("Invalid value error: Gaussian short-rate sigma must be finite and non-negative, got ") + text);
    }
    const ModelConfiguration hull_white{ModelConfiguration::HullWhite{
        0.03, ParameterSource<GaussianRateModelParameters>::fixed({0.01})}};
    // The sigma is valid here; the model's kind is what gets refused.
    EXPECT_EQ(error_text(build(hull_white)),
              "Invalid value error: LgmRateModel::from_configuration expects an Lgm model, got HullWhite { alpha: "
              "0.03, parameter_source: Fixed(GaussianRateModelParameters { sigma: 0.01 }) }");

    const ModelConfiguration calibrated{ModelConfiguration::Lgm{
        0.02, ParameterSource<GaussianRateModelParameters>::calibrated(
                  {{CalibrationSource::Kind::Cube, MarketIndex(MarketIndex::Tag::SOFR)}, {}})}};
    // The calibration's own error comes back unchanged, without a prefix from the rate model.
    EXPECT_EQ(error_text(build(calibrated)), "Not found error: Volatility surface not found for index SOFR");
    // A calibrated schedule goes through the same order check as one given directly: two nodes at
    // time 1 are refused.
    environment.calibrated = {{1.0, 0.01}, {1.0, 0.02}};
    EXPECT_EQ(error_text(build(calibrated)),
              "Invalid value error: LgmRateModel: sigma schedule times must be strictly increasing");
    environment.calibrated = {{1.0, 0.01}, {2.0, 0.02}};
    ASSERT_TRUE(build(calibrated).ok());
    EXPECT_EQ(build(calibrated)->sigma_schedule(), environment.calibrated);
}

TEST(LgmRateModel, GenerateShortRates) {
    const auto m = model(0.05, {{0.0, 0.01}, {0.5, 0.015}}, 0.03);
    const std::vector<double> times = {0.25, 0.5, 1.0};
    // The state's bank-account drift y(t) = integral of alpha^2 H over [0, t], by the
    // midpoint rule.
    const auto drift = [&](double t) {
        // At t = 1 the cells are 5e-5 wide and the sigma step at 0.5 falls on a cell edge, so no
        // cell mixes two sigmas and the rule keeps its accuracy.
        const int n = 20000;
        double sum = 0.0;
        for (int i = 0; i < n; ++i) {
            const double s = (i + 0.5) * t / n;
            sum += alpha(m, s) * alpha(m, s) * big_h(m, s);
        }
        return sum * t / n;
    };
    // Each path value is the short rate of the state built from the draws: x moves
    // by -dy plus the step's exact standard deviation times the draw.
    for (const std::vector<double>& draws : {std::vector<double>(3, 0.0), std::vector<double>{0.4, -1.1, 0.9}}) {
        // The zero draws show the drift alone; the second set adds the random part.
        std::vector<double> scenario(3);
        ASSERT_TRUE(m.generate(times, draws, scenario).ok());
        double x = 0.0, t_prev = 0.0;
        for (std::size_t j = 0; j < 3; ++j) {
            // Variance and drift are both taken as differences since the previous date, so the
            // increments add up to zeta(t) and y(t) whatever the dates between.
            x += std::sqrt(zeta(m, times[j]) - zeta(m, t_prev)) * draws[j] - (drift(times[j]) - drift(t_prev));
            EXPECT_NEAR(scenario[j], *instantaneous_forward(m, times[j], times[j], x), 1e-12) << j;
            t_prev = times[j];
        }
    }
    const std::vector<double> draws = {0.4, -1.1, 0.9};
    std::vector<double> short_out(2);
    EXPECT_EQ(error_text(m.generate(times, draws, short_out)),
              "Invalid value error: LgmRateModel::generate: times, draws and scenario must have equal length");
    const char* order = "Invalid value error: LgmRateModel::generate: times must be positive and strictly increasing";
    // The sevens show which entries a refused call has written.
    std::vector<double> out = {7.0, 7.0};
    // A first time of 0 is refused before anything is written.
    EXPECT_EQ(error_text(m.generate(std::vector<double>{0.0, 0.5}, std::vector<double>(2), out)), order);
    EXPECT_EQ(out[0], 7.0);
    // Here the first time is good, so its rate is written before the repeated 0.5 is refused:
    // after an error the output may be partly filled and must not be used.
    EXPECT_EQ(error_text(m.generate(std::vector<double>{0.5, 0.5}, std::vector<double>(2), out)), order);
    EXPECT_NE(out[0], 7.0);
    EXPECT_TRUE(m.generate({}, {}, {}).ok());
}

TEST(LgmRateModel, GenerateLongStepCarriesZetaVariance) {
    // One long step with mean reversion: the state's variance is zeta(T), about three
    // times sigma^2 T here, read off the short rate as var(r) / H'(T)^2.
    const auto m = model(0.1, {{0.0, 0.01}}, 0.02);
    const double big_t = 10.0;
    const std::vector<double> times = {big_t};
    // The fixed seed repeats the same draws on every run, so the statistical check does not pass
    // or fail by chance between runs.
    std::mt19937_64 rng(7);
    std::normal_distribution<double> normal;
    const int n = 20000;
    double sum = 0.0, sum_sq = 0.0;
    std::vector<double> out(1);
    for (int i = 0; i < n; ++i) {
        const std::vector<double> draw = {normal(rng)};
        ASSERT_TRUE(m.generate(times, draw, out).ok());
        sum += out[0];
        sum_sq += out[0] * out[0];
    }
    const double mean = sum / n;
    const double var_r = (sum_sq - n * mean * mean) / (n - 1);
    // The short rate is linear in the state with slope H'(10) = exp(-1), about 0.368, so dividing
    // by its square recovers the state's variance. zeta(10) is about 3.19e-3; a step using sigma^2
    // T = 1e-3 would give a ratio near 0.31, far outside the 5 % allowed.
    const double c = big_h_prime(m, big_t);
    // Relative standard error of a sample variance is sqrt(2 / n), about 1% here.
    EXPECT_NEAR(var_r / (c * c) / zeta(m, big_t), 1.0, 0.05);
}

}  // namespace
}  // namespace corvane
