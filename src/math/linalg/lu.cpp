/*
 * Factors the matrix in the constructor and notes there whether it is singular, so that solve can
 * refuse without touching the factors. Both factories check the shape, copy the entries into an
 * Eigen matrix and hand it to that private constructor.
 */
#include "math/linalg/lu.hpp"

#include "foundation/errors/internal_fault.hpp"

namespace corvane {

LuDecomposition::LuDecomposition(const Eigen::MatrixXd& matrix) : lu_(matrix.rows()) {
    // An empty matrix is not factored and stays non-singular, so solve answers an empty right-hand
    // side with an empty vector.
    if (matrix.rows() == 0) return;
    lu_.compute(matrix);
    const Eigen::MatrixXd& packed = lu_.matrixLU();
    for (Eigen::Index i = 0; i < packed.rows(); ++i) {
        // L's unit diagonal is not stored, so the packed diagonal is U's. The test is exact: a
        // tiny pivot such as 1e-300 still counts as regular.
        if (packed(i, i) == 0.0) singular_ = true;
    }
}

LuDecomposition LuDecomposition::from_rows(const std::vector<std::vector<double>>& rows) {
    const auto n = static_cast<Eigen::Index>(rows.size());
    Eigen::MatrixXd matrix(n, n);
    for (Eigen::Index i = 0; i < n; ++i) {
        CORVANE_ASSERT(static_cast<Eigen::Index>(rows[i].size()) == n, "LU: matrix is not square");
        for (Eigen::Index j = 0; j < n; ++j) matrix(i, j) = rows[i][j];
    }
    return LuDecomposition(matrix);
}

LuDecomposition LuDecomposition::from_row_major(std::span<const double> entries, std::size_t n) {
    CORVANE_ASSERT(entries.size() == n * n, "LU: entry count is not n * n");
    Eigen::MatrixXd matrix(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            matrix(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = entries[i * n + j];
        }
    }
    return LuDecomposition(matrix);
}

std::optional<std::vector<double>> LuDecomposition::solve(std::span<const double> b) const {
    CORVANE_ASSERT(b.size() == size(), "LU: right-hand side has the wrong length");
    if (singular_) return std::nullopt;
    if (b.empty()) return std::vector<double>{};
    const Eigen::Map<const Eigen::VectorXd> rhs(b.data(), static_cast<Eigen::Index>(b.size()));
    const Eigen::VectorXd y = lu_.solve(rhs);
    return std::vector<double>(y.data(), y.data() + y.size());
}

}  // namespace corvane
