#include "rates/bootstrapping/dense_lu.hpp"

#include "core/errors/internal_fault.hpp"

namespace corvane {

DenseLu::DenseLu(const std::vector<std::vector<double>>& rows) : size_(rows.size()) {
    if (size_ == 0) return;
    Eigen::MatrixXd a(size_, size_);
    for (std::size_t k = 0; k < size_; ++k) {
        CORVANE_ASSERT(rows[k].size() == size_, "DenseLu needs a square matrix");
        for (std::size_t j = 0; j < size_; ++j) a(k, j) = rows[k][j];
    }
    lu_.compute(a);
    const auto& packed = lu_.matrixLU();
    for (std::size_t k = 0; k < size_; ++k)
        if (packed(k, k) == 0.0) singular_ = true;
}

std::vector<double> DenseLu::solve(const std::vector<double>& b) const {
    CORVANE_ASSERT(!singular_, "DenseLu::solve on a singular matrix");
    CORVANE_ASSERT(b.size() == size_, "DenseLu::solve: right-hand side of the wrong size");
    std::vector<double> y(size_);
    if (size_ == 0) return y;
    Eigen::Map<const Eigen::VectorXd> rhs(b.data(), static_cast<Eigen::Index>(size_));
    Eigen::Map<Eigen::VectorXd>(y.data(), static_cast<Eigen::Index>(size_)) = lu_.solve(rhs);
    return y;
}

std::vector<std::vector<double>> DenseLu::solve_rows(const std::vector<std::vector<double>>& rows) const {
    CORVANE_ASSERT(!singular_, "DenseLu::solve on a singular matrix");
    CORVANE_ASSERT(rows.size() == size_, "DenseLu::solve: right-hand side of the wrong size");
    if (size_ == 0) return {};
    const std::size_t columns = rows[0].size();
    Eigen::MatrixXd b(size_, columns);
    for (std::size_t k = 0; k < size_; ++k) {
        CORVANE_ASSERT(rows[k].size() == columns, "DenseLu::solve: ragged right-hand side");
        for (std::size_t j = 0; j < columns; ++j) b(k, j) = rows[k][j];
    }
    const Eigen::MatrixXd y = lu_.solve(b);
    std::vector<std::vector<double>> result(size_, std::vector<double>(columns));
    for (std::size_t k = 0; k < size_; ++k)
        for (std::size_t j = 0; j < columns; ++j) result[k][j] = y(k, j);
    return result;
}

}  // namespace corvane
