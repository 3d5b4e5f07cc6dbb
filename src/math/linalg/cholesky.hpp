// Lower-triangular Cholesky factor L with L L^T = A of a correlation matrix. Only
// the lower triangle of A is read. A positive semi-definite A may be singular: a
// zero pivot leaves the column below it at 0. A matrix that is not positive
// semi-definite (a negative pivot remainder, or a zero pivot whose column below
// does not vanish, beyond round-off) is refused.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"

namespace corvane {

using Matrix = std::vector<std::vector<double>>;

// Row j of `a` must hold at least j + 1 entries (a shorter row is a broken
// precondition). The result is n rows of n entries with zeros above the diagonal;
// InvalidValue "Matrix is not positive semi-definite" otherwise, with `refused_at`
// (when given) set to the entry (row, column) whose remainder was refused: the
// diagonal for a negative pivot. On active numbers a vanishing pivot is a constant
// 0, so that no derivative is taken of the square root at 0.
template <class T>
Result<std::vector<std::vector<T>>> cholesky_factor(const std::vector<std::vector<T>>& a,
                                                    std::array<std::size_t, 2>* refused_at = nullptr);

// Plain matrices, also written as braced lists.
inline Result<Matrix> cholesky_factor(const Matrix& a, std::array<std::size_t, 2>* refused_at = nullptr) {
    return cholesky_factor<double>(a, refused_at);
}

extern template Result<Matrix> cholesky_factor<double>(const Matrix&, std::array<std::size_t, 2>*);
extern template Result<std::vector<std::vector<DualFwd>>> cholesky_factor<DualFwd>(
    const std::vector<std::vector<DualFwd>>&, std::array<std::size_t, 2>*);

}  // namespace corvane
