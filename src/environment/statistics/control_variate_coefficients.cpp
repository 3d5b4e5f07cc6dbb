#include "environment/statistics/control_variate_coefficients.hpp"

#include <cmath>

namespace corvane {

std::pair<double, double> control_variate_coefficients(const std::vector<std::array<double, 3>>& samples) {
    const std::size_t count = samples.size();
    if (count < 2) return {0.0, 0.0};
    const double n = static_cast<double>(count);

    // Each value is divided by n before it is added.
    double mean_y = 0.0, mean_1 = 0.0, mean_2 = 0.0;
    for (const auto& [y, x1, x2] : samples) {
        mean_y += y / n;
        mean_1 += x1 / n;
        mean_2 += x2 / n;
    }

    double s1y = 0.0, s2y = 0.0, s12 = 0.0, s11 = 0.0, s22 = 0.0;
    for (const auto& [y, x1, x2] : samples) {
        const double dy = y - mean_y;
        const double d1 = x1 - mean_1;
        const double d2 = x2 - mean_2;
        s1y += dy * d1;
        s2y += dy * d2;
        s12 += d1 * d2;
        s11 += d1 * d1;
        s22 += d2 * d2;
    }

    const double sd1 = std::sqrt(s11);
    const double sd2 = std::sqrt(s22);
    // A regressor without a finite spread (a control that overflowed on a pilot
    // path) is no control: it counts as constant, as a NaN one does.
    const bool has_1 = std::isfinite(sd1) && sd1 > 1e-14;
    const bool has_2 = std::isfinite(sd2) && sd2 > 1e-14;

    std::pair<double, double> slopes{0.0, 0.0};
    if (has_1 && has_2) {
        // fmax / fmin ignore a NaN operand, so an undefined correlation ends at the lower clamp.
        double rho = s12 / (sd1 * sd2);
        rho = std::fmax(rho, -0.999999);
        rho = std::fmin(rho, 0.999999);
        const double c1 = s1y / sd1;
        const double c2 = s2y / sd2;
        const double d = 1.0 - rho * rho + 1e-6;
        slopes = {(c1 - c2 * rho) / d / sd1, (c2 - c1 * rho) / d / sd2};
    } else if (has_1) {
        slopes = {s1y / s11, 0.0};
    } else if (has_2) {
        slopes = {0.0, s2y / s22};
    }
    // Coefficients that are not finite would turn every adjusted path into NaN.
    if (!std::isfinite(slopes.first) || !std::isfinite(slopes.second)) return {0.0, 0.0};
    return slopes;
}

}  // namespace corvane
