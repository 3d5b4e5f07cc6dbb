// Dense LU decomposition with partial (row) pivoting of a square matrix, made once
// and used for many right-hand sides. A solve fails when U has an exactly zero
// diagonal element (the matrix is singular).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include <Eigen/Dense>

namespace corvane {

class LuDecomposition {
public:
    // n rows of n entries each (row k is row k of the matrix).
    static LuDecomposition from_rows(const std::vector<std::vector<double>>& rows);
    // n * n entries, row after row.
    static LuDecomposition from_row_major(std::span<const double> entries, std::size_t n);

    std::size_t size() const { return static_cast<std::size_t>(lu_.rows()); }
    bool singular() const { return singular_; }
    // The y with A y = b; none when the matrix is singular.
    std::optional<std::vector<double>> solve(std::span<const double> b) const;

private:
    explicit LuDecomposition(const Eigen::MatrixXd& matrix);

    Eigen::PartialPivLU<Eigen::MatrixXd> lu_;
    bool singular_ = false;
};

}  // namespace corvane
