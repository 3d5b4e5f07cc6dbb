// Lower-triangular Cholesky factor L with L L^T = A of a correlation matrix. Only
// the lower triangle of A is read. It never fails: where the factorisation breaks
// down (a non-positive remainder) the pivot is zero and the column below it stays 0.
#pragma once

#include <vector>

namespace corvane {

using Matrix = std::vector<std::vector<double>>;

// Row j of `a` must hold at least j + 1 entries (a shorter row is a broken
// precondition). The result is n rows of n entries with zeros above the diagonal.
Matrix cholesky_factor(const Matrix& a);

}  // namespace corvane
