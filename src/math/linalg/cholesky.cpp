#include "math/linalg/cholesky.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/errors/internal_fault.hpp"

namespace corvane {

Result<Matrix> cholesky_factor(const Matrix& a) {
    const std::size_t n = a.size();
    Matrix l(n, std::vector<double>(n, 0.0));
    // Round-off allowed in a remainder: relative to the largest diagonal entry.
    double scale = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        CORVANE_ASSERT(a[j].size() > j, "cholesky_factor: row " + std::to_string(j) + " is too short");
        scale = std::max(scale, std::fabs(a[j][j]));
    }
    const double tolerance = 1e-12 * std::max(scale, 1.0);
    auto refused = [] { return CoreError::invalid_value("Matrix is not positive semi-definite"); };
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t i = 0; i <= j; ++i) {
            double s = 0.0;
            for (std::size_t k = 0; k < i; ++k) s += l[j][k] * l[i][k];
            const double remainder = a[j][i] - s;
            if (!std::isfinite(remainder)) return refused();
            if (i == j) {
                if (remainder < -tolerance) return refused();
                l[j][j] = std::sqrt(std::max(remainder, 0.0));
            } else if (l[i][i] > std::sqrt(tolerance)) {
                l[j][i] = remainder / l[i][i];
            } else if (std::fabs(remainder) > std::sqrt(tolerance)) {
                // A zero pivot: the rest of its column must vanish too.
                return refused();
            }
        }
    }
    return l;
}

}  // namespace corvane
