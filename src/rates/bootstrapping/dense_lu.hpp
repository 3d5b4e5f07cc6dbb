// LU decomposition with partial (row) pivoting of a small dense square matrix,
// decomposed once and solved for many right-hand sides. Eigen does not report a
// singular matrix, so the decomposition tests its pivots: a zero on the diagonal
// of U makes it singular, and then it must not be solved.
#pragma once

#include <vector>

#include <Eigen/Dense>

namespace corvane {

class DenseLu {
public:
    // `rows` holds n rows of n entries (row k = equation k).
    explicit DenseLu(const std::vector<std::vector<double>>& rows);

    bool singular() const { return singular_; }
    std::size_t size() const { return size_; }
    // Solves A y = b. Calling it on a singular decomposition is an internal fault.
    std::vector<double> solve(const std::vector<double>& b) const;
    // Solves A Y = B for every column of B at once; `rows` holds B's n rows (of any
    // equal length), and so does the result.
    std::vector<std::vector<double>> solve_rows(const std::vector<std::vector<double>>& rows) const;

private:
    std::size_t size_ = 0;
    bool singular_ = false;
    Eigen::PartialPivLU<Eigen::MatrixXd> lu_;
};

}  // namespace corvane
