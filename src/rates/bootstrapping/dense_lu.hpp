// LU decomposition with partial (row) pivoting of a small dense square matrix,
// decomposed once and solved for many right-hand sides. The matrices of a curve
// solve are a few dozen rows, where a plain row-major elimination is faster than
// a blocked one. A zero on the diagonal of U makes the matrix singular, and then
// it must not be solved.
#pragma once

#include <cstddef>
#include <vector>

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
    double at(std::size_t k, std::size_t j) const { return lu_[k * size_ + j]; }

    std::size_t size_ = 0;
    bool singular_ = false;
    std::vector<double> lu_;              // row-major: unit-lower L below the diagonal, U on and above
    std::vector<std::size_t> swaps_;      // row k was exchanged with row swaps_[k] at step k
};

}  // namespace corvane
