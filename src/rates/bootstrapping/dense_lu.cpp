/*
 * Factors a square matrix once by elimination with row exchanges, then answers right-hand sides
 * from the stored factors. Both triangles share one array, and a list of exchanges records how the
 * rows moved. A solve replays the exchanges on its right-hand side, substitutes forwards through
 * the lower triangle and then backwards through the upper one. The constructor does all the
 * writing to the factors, and callers have to ask whether the matrix is singular before they
 * solve.
 */
#include "rates/bootstrapping/dense_lu.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "foundation/errors/internal_fault.hpp"

namespace corvane {

DenseLu::DenseLu(const std::vector<std::vector<double>>& rows) : size_(rows.size()) {
    const std::size_t n = size_;
    lu_.resize(n * n);
    swaps_.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        CORVANE_ASSERT(rows[k].size() == n, "DenseLu needs a square matrix");
        std::copy(rows[k].begin(), rows[k].end(), lu_.begin() + std::ptrdiff_t(k * n));
    }
    for (std::size_t k = 0; k < n; ++k) {
        // The first row holding the largest magnitude in column k becomes the pivot.
        std::size_t pivot = k;
        double biggest = std::fabs(lu_[k * n + k]);
        for (std::size_t i = k + 1; i < n; ++i) {
            const double magnitude = std::fabs(lu_[i * n + k]);
            if (magnitude > biggest) {
                biggest = magnitude;
                pivot = i;
            }
        }
        swaps_[k] = pivot;
        // This column has nothing to divide by, so the step is skipped and the flag bars the
        // factors from use.
        if (biggest == 0.0) {
            singular_ = true;
            continue;
        }
        double* row_k = lu_.data() + k * n;
        // The whole row moves, with the multipliers already stored left of column k, so that a
        // solve can apply all the exchanges before it eliminates anything.
        if (pivot != k) std::swap_ranges(row_k, row_k + n, lu_.data() + pivot * n);
        const double diagonal = row_k[k];
        // A curve's Jacobian is nearly lower triangular: the pivot row's zeros
        // beyond its last nonzero entry leave the rows below it as they are.
        std::size_t end = n;
        while (end > k + 1 && row_k[end - 1] == 0.0) --end;
        for (std::size_t i = k + 1; i < n; ++i) {
            double* row_i = lu_.data() + i * n;
            const double l = row_i[k] / diagonal;
            // The multiplier is kept in the place of the entry it removes: rows (2, 1) and (1, 3)
            // leave (0.5, 2.5) in the second row.
            row_i[k] = l;
            if (l == 0.0) continue;
            for (std::size_t j = k + 1; j < end; ++j) row_i[j] -= l * row_k[j];
        }
    }
}

std::vector<double> DenseLu::solve(const std::vector<double>& b) const {
    CORVANE_ASSERT(!singular_, "DenseLu::solve on a singular matrix");
    CORVANE_ASSERT(b.size() == size_, "DenseLu::solve: right-hand side of the wrong size");
    const std::size_t n = size_;
    std::vector<double> y = b;
    for (std::size_t k = 0; k < n; ++k)
        if (swaps_[k] != k) std::swap(y[k], y[swaps_[k]]);
    // The ones on L's diagonal are not stored, so there is no division here and row 0 is final
    // from the start.
    for (std::size_t i = 1; i < n; ++i) {
        double sum = y[i];
        for (std::size_t j = 0; j < i; ++j) sum -= at(i, j) * y[j];
        y[i] = sum;
    }
    for (std::size_t i = n; i-- > 0;) {
        double sum = y[i];
        for (std::size_t j = i + 1; j < n; ++j) sum -= at(i, j) * y[j];
        y[i] = sum / at(i, i);
    }
    return y;
}

std::vector<std::vector<double>> DenseLu::solve_rows(const std::vector<std::vector<double>>& rows) const {
    CORVANE_ASSERT(!singular_, "DenseLu::solve on a singular matrix");
    CORVANE_ASSERT(rows.size() == size_, "DenseLu::solve: right-hand side of the wrong size");
    const std::size_t n = size_;
    // The column count is taken from rows[0], which needs at least one row.
    if (n == 0) return {};
    const std::size_t columns = rows[0].size();
    for (const std::vector<double>& row : rows)
        CORVANE_ASSERT(row.size() == columns, "DenseLu::solve: ragged right-hand side");
    // Whole rows of B move together: the same eliminations as `solve`, column by column.
    // Each row's nonzero columns lie in [first[k], last[k]); an elimination
    // outside them subtracts zeros and is skipped.
    std::vector<std::vector<double>> y = rows;
    // An all-zero row keeps first = columns and last = 0, an empty range that `eliminate` skips.
    std::vector<std::size_t> first(n, columns), last(n, 0);
    for (std::size_t k = 0; k < n; ++k)
        if (swaps_[k] != k) std::swap(y[k], y[swaps_[k]]);
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t c = 0; c < columns; ++c)
            if (y[k][c] != 0.0) {
                first[k] = std::min(first[k], c);
                last[k] = c + 1;
            }
    auto eliminate = [&](std::size_t i, std::size_t j, double factor) {
        if (factor == 0.0 || first[j] >= last[j]) return;
        for (std::size_t c = first[j]; c < last[j]; ++c) y[i][c] -= factor * y[j][c];
        // The target row can now be nonzero wherever the source row was, so its range grows to
        // span both: [2, 4) and [0, 1) give [0, 4).
        first[i] = std::min(first[i], first[j]);
        last[i] = std::max(last[i], last[j]);
    };
    for (std::size_t i = 1; i < n; ++i)
        for (std::size_t j = 0; j < i; ++j) eliminate(i, j, at(i, j));
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = i + 1; j < n; ++j) eliminate(i, j, at(i, j));
        const double diagonal = at(i, i);
        for (std::size_t c = 0; c < columns; ++c) y[i][c] /= diagonal;
    }
    return y;
}

}  // namespace corvane
