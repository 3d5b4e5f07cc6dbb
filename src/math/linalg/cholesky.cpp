/*
 * Works through the lower triangle row by row, left to right, so the entries of L that a remainder
 * needs are final before it is formed. Arithmetic runs in T while the tests look at plain values,
 * so one body serves doubles and active numbers. The first bad remainder ends the run.
 */
#include "math/linalg/cholesky.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/errors/internal_fault.hpp"

namespace corvane {

template <class T>
Result<std::vector<std::vector<T>>> cholesky_factor(const std::vector<std::vector<T>>& a,
                                                    std::array<std::size_t, 2>* refused_at) {
    using std::sqrt;
    const std::size_t n = a.size();
    std::vector<std::vector<T>> l(n, std::vector<T>(n, T(0.0)));
    // Round-off allowed in a remainder: relative to the largest diagonal entry.
    double scale = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        CORVANE_ASSERT(a[j].size() > j, "cholesky_factor: row " + std::to_string(j) + " is too short");
        scale = std::max(scale, std::fabs(value_of(a[j][j])));
    }
    const double tolerance = 1e-12 * std::max(scale, 1.0);
    auto refused = [&](std::size_t row, std::size_t column) {
        if (refused_at != nullptr) *refused_at = {row, column};
        return CoreError::invalid_value("Matrix is not positive semi-definite");
    };
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t i = 0; i <= j; ++i) {
            T s(0.0);
            for (std::size_t k = 0; k < i; ++k) s += l[j][k] * l[i][k];
            const T remainder = a[j][i] - s;
            const double r = value_of(remainder);
            // A NaN fails both pivot comparisons below and would pass as a zero pivot, so it has
            // to be stopped here.
            if (!std::isfinite(r)) return refused(j, i);
            if (i == j) {
                if (r < -tolerance) return refused(j, j);
                if (r > 0.0) l[j][j] = sqrt(remainder);
            } else if (value_of(l[i][i]) > std::sqrt(tolerance)) {
                // A pivot is the square root of its remainder, so it is held against the root of
                // the tolerance. With a largest diagonal entry of 1 that is 1e-6, and pivots up to
                // that size count as zero.
                l[j][i] = remainder / l[i][i];
            } else if (std::fabs(r) > std::sqrt(tolerance)) {
                // A zero pivot: the rest of its column must vanish too.
                return refused(j, i);
            }
        }
    }
    return l;
}

template Result<Matrix> cholesky_factor<double>(const Matrix&, std::array<std::size_t, 2>*);
template Result<std::vector<std::vector<DualFwd>>> cholesky_factor<DualFwd>(const std::vector<std::vector<DualFwd>>&,
                                                                          std::array<std::size_t, 2>*);

}  // namespace corvane
