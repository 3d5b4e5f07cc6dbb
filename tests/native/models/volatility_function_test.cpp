// Volatility functions of time and the diagnostic texts of model configurations.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "models/model_configuration.hpp"
#include "models/volatility_function.hpp"

namespace corvane {
namespace {

// This NaN stands in for a time that cannot be ordered against the schedule's nodes; both tests of
// lookups below use it.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(VolatilityFunction, PiecewiseConstantIsFlatAndRightContinuous) {
    const VolatilityFunction schedule = PiecewiseConstantVolatility{{{1.0, 0.01}, {2.0, 0.02}, {5.0, 0.015}}};
    const struct {
        double t;
        double volatility;
    } cases[] = {{0.5, 0.01}, {1.0, 0.01}, {1.999, 0.01}, {2.0, 0.02}, {4.0, 0.02}, {10.0, 0.015}, {nan, 0.015}};
    // Equality is exact because a lookup returns a stored value and does not interpolate.
    for (const auto& c : cases) EXPECT_EQ(volatility_at(schedule, c.t), c.volatility) << c.t;

    const VolatilityFunction one = PiecewiseConstantVolatility{{{3.0, 0.2}}};
    const VolatilityFunction constant = ConstantVolatility{0.3};
    // With a single node there is no boundary to cross, so negative and NaN times read the same
    // 0.2 as the node's own time.
    for (double t : {-1.0, 0.0, 3.0, 7.0, nan}) {
        EXPECT_EQ(volatility_at(one, t), 0.2);
        EXPECT_EQ(volatility_at(constant, t), 0.3);
    }
}

// The texts are compared whole, so number formatting counts too: 10.0 keeps its decimal and 1e-5
// stays in exponent form.
TEST(VolatilityFunction, ModelConfigurationTexts) {
    using Gaussian = ParameterSource<GaussianRateModelParameters>;
    using Lognormal = ParameterSource<LognormalModelParameters>;
    const ModelCalibrationConfiguration calibration{
        {CalibrationSource::Kind::Cube, MarketIndex::Tag::SOFR},
        {std::vector<Period>{Period(1, TimeUnit::Years)}, std::nullopt, Strike::relative(0.01)}};
    const struct {
        ModelConfiguration model;
        std::string text;
    } cases[] = {
        {{ModelConfiguration::HullWhite{0.03, Gaussian::fixed({0.01})}},
         "HullWhite { alpha: 0.03, parameter_source: Fixed(GaussianRateModelParameters { sigma: 0.01 }) }"},
        {{ModelConfiguration::BrownianMotion{Lognormal::fixed({0.2}), 0.02}},
         "BrownianMotion { parameter_source: Fixed(LognormalModelParameters { volatility: 0.2 }), "
         "dividend_rate: Some(0.02) }"},
        {{ModelConfiguration::BrownianMotion{Lognormal::fixed({10.0}), std::nullopt}},
         "BrownianMotion { parameter_source: Fixed(LognormalModelParameters { volatility: 10.0 }), "
         "dividend_rate: None }"},
        {{ModelConfiguration::Lgm{1e-5, Gaussian::calibrated(calibration)}},
         "Lgm { lambda: 1e-5, parameter_source: Calibrated(ModelCalibrationConfiguration { source: Cube { "
         "market_index: SOFR }, calibration_basket: CalibrationBasket { expiries: Some([Period { length: 1, "
         "units: Years }]), tenors: None, strike: Some(Relative(0.01)) } }) }"},
    };
    for (const auto& c : cases) EXPECT_EQ(debug(c.model), c.text);
}

}  // namespace
}  // namespace corvane
