#include "math/linalg/cholesky.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/errors/internal_fault.hpp"

namespace corvane {

Matrix cholesky_factor(const Matrix& a) {
    const std::size_t n = a.size();
    Matrix l(n, std::vector<double>(n, 0.0));
    for (std::size_t j = 0; j < n; ++j) {
        CORVANE_ASSERT(a[j].size() > j, "cholesky_factor: row " + std::to_string(j) + " is too short");
        for (std::size_t i = 0; i <= j; ++i) {
            double s = 0.0;
            for (std::size_t k = 0; k < i; ++k) s += l[j][k] * l[i][k];
            if (i == j) {
                l[j][j] = std::sqrt(std::max(a[j][j] - s, 0.0));
            } else if (std::abs(l[i][i]) > 1e-14) {
                l[j][i] = (a[j][i] - s) / l[i][i];
            }
        }
    }
    return l;
}

}  // namespace corvane
