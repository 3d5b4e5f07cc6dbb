/*
 * Checks the pair of regression coefficients computed from samples laid out as {y, x1, x2}. The
 * cases cover regressors that carry no usable spread, a well-conditioned model where only the
 * regularisation shows, and two identical regressors where the correlation clamp decides the
 * result.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "environment/statistics/control_variate_coefficients.hpp"

namespace corvane {
namespace {

using Samples = std::vector<std::array<double, 3>>;

TEST(ControlVariateCoefficients, DegenerateSamplesGiveZeroOrOneRegressorSlope) {
    struct Case {
        const char* name;
        Samples samples;
        double b1, b2;
    };
    // A regressor with no usable spread gets 0 and the other keeps its own slope: in "x1
    // constant", y falls by 2 for each unit of x2, giving (0, -2). In the last case the slope
    // would be about 2e300 / 1e-10 = 2e310, beyond a double, so it becomes 0.
    const Case cases[] = {
        {"no sample", {}, 0.0, 0.0},
        {"one sample", {{1.0, 2.0, 3.0}}, 0.0, 0.0},
        {"both regressors constant", {{1.0, 2.0, 3.0}, {4.0, 2.0, 3.0}, {0.0, 2.0, 3.0}}, 0.0, 0.0},
        // y = 3 x1 + 1; x2 constant: the one-regressor slope S1y / S11.
        {"x2 constant", {{1.0, 0.0, 7.0}, {4.0, 1.0, 7.0}, {7.0, 2.0, 7.0}}, 3.0, 0.0},
        {"x1 constant", {{1.0, 5.0, 0.0}, {-1.0, 5.0, 1.0}, {-3.0, 5.0, 2.0}}, 0.0, -2.0},
        {"nan regressor counts as constant", {{1.0, NAN, 0.0}, {-1.0, 1.0, 1.0}, {-3.0, 2.0, 2.0}}, 0.0, -2.0},
        {"overflowing regressor counts as constant", {{1.0, INFINITY, 0.0}, {-1.0, 1.0, 1.0}, {-3.0, 2.0, 2.0}},
         0.0, -2.0},
        {"regressor whose spread overflows", {{1.0, 1e300, 0.0}, {-1.0, -1e300, 1.0}, {-3.0, 1e300, 2.0}}, 0.0, -2.0},
        {"subnormal spread", {{1.0, 1e-310, 0.0}, {-1.0, 0.0, 1.0}, {-3.0, 1e-310, 2.0}}, 0.0, -2.0},
        {"slopes that overflow", {{1e300, 1e-10, 0.0}, {-1e300, 0.0, 0.0}, {1e300, 1e-10, 0.0}}, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        const auto [b1, b2] = control_variate_coefficients(c.samples);
        // A NaN coefficient fails here too, since no comparison with NaN holds.
        EXPECT_NEAR(b1, c.b1, 1e-12) << c.name;
        EXPECT_NEAR(b2, c.b2, 1e-12) << c.name;
    }
}

TEST(ControlVariateCoefficients, RecoversLinearModelShrunkByRegularisation) {
    // Orthogonal centred regressors: rho = 0, so each coefficient is shrunk by 1 / (1 + 1e-6).
    const Samples samples = {
        {2.0 * 1 - 3.0 * 1 + 5.0, 1.0, 1.0},
        {2.0 * 1 - 3.0 * -1 + 5.0, 1.0, -1.0},
        {2.0 * -1 - 3.0 * 1 + 5.0, -1.0, 1.0},
        {2.0 * -1 - 3.0 * -1 + 5.0, -1.0, -1.0},
    };
    // The y values are 4, 10, 0 and 6 with mean 5, so S1y / S11 = 8 / 4 = 2 and S2y / S22 = -12 /
    // 4 = -3 before shrinking.
    const auto [b1, b2] = control_variate_coefficients(samples);
    EXPECT_NEAR(b1, 2.0 / (1.0 + 1e-6), 1e-13);
    EXPECT_NEAR(b2, -3.0 / (1.0 + 1e-6), 1e-13);
}

TEST(ControlVariateCoefficients, IdenticalRegressorsGiveFiniteEqualCoefficients) {
    const Samples samples = {{1.0, 0.0, 0.0}, {3.0, 1.0, 1.0}, {5.0, 2.0, 2.0}};
    const auto [b1, b2] = control_variate_coefficients(samples);
    // rho is clamped to 0.999999; c1 = c2 = 4 / sqrt(2), s1 = s2 = sqrt(2).
    const double rho = 0.999999;
    const double c = 4.0 / std::sqrt(2.0);
    // This comes to about 2e-6 / 3e-6 = 0.667 for each, not an even split of the true slope 2.
    const double expected = (c - c * rho) / (1.0 - rho * rho + 1e-6) / std::sqrt(2.0);
    EXPECT_TRUE(std::isfinite(b1));
    EXPECT_DOUBLE_EQ(b1, b2);
    EXPECT_NEAR(b1, expected, 1e-12);
}

}  // namespace
}  // namespace corvane
