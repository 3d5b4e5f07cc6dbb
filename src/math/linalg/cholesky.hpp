// Lower-triangular Cholesky factor L with L L^T = A of a correlation matrix. Only
// the lower triangle of A is read. A positive semi-definite A may be singular: a
// zero pivot leaves the column below it at 0. A matrix that is not positive
// semi-definite (a negative pivot remainder, or a zero pivot whose column below
// does not vanish, beyond round-off) is refused.
#pragma once

#include <vector>

#include "core/errors/result.hpp"

namespace corvane {

using Matrix = std::vector<std::vector<double>>;

// Row j of `a` must hold at least j + 1 entries (a shorter row is a broken
// precondition). The result is n rows of n entries with zeros above the diagonal;
// InvalidValue "Matrix is not positive semi-definite" otherwise.
Result<Matrix> cholesky_factor(const Matrix& a);

}  // namespace corvane
