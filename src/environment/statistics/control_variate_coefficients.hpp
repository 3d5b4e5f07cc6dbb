// Least-squares coefficients of y on two regressors with intercept, estimated on
// the pilot paths of a Monte Carlo valuation and applied to its main paths as
// control-variate weights.
#pragma once

#include <array>
#include <utility>
#include <vector>

namespace corvane {

// samples: (y, x1, x2) triples. Returns (b1, b2); (0, 0) for fewer than two
// samples. A regressor whose centred norm is not above 1e-14 or not finite (NaN
// included) counts as constant and gets coefficient 0. The correlation of the
// regressors is clamped to +-0.999999 and 1e-6 is added to 1 - rho^2, so collinear
// regressors still give finite coefficients; coefficients that would not be finite
// are (0, 0). Never fails.
std::pair<double, double> control_variate_coefficients(const std::vector<std::array<double, 3>>& samples);

}  // namespace corvane
