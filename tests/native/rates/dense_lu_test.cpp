/*
 * Solves small linear systems with DenseLu and checks the answers in two ways: solving all columns
 * at once must match solving them one by one, and multiplying the solution by the original matrix
 * must return the right-hand side. Two rank-deficient matrices check that singularity is reported
 * instead.
 */
#include "rates/bootstrapping/dense_lu.hpp"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Matrix = std::vector<std::vector<double>>;

struct LuCase {
    const char* name;
    Matrix a;
};

// A zero leading pivot, a curve-like lower triangle with one superdiagonal (whose
// zeros the elimination skips) and a dense matrix that fills in.
const LuCase cases[] = {
    {"needs_pivoting", {{0.0, 2.0, 1.0}, {3.0, 1.0, 0.0}, {1.0, 0.0, 4.0}}},
    {"banded", {{1.1, 0.3, 0.0, 0.0}, {0.2, 1.2, 0.4, 0.0}, {0.1, 0.3, 0.9, 0.2}, {0.05, 0.1, 0.2, 1.3}}},
    {"dense", {{4.0, -2.0, 1.0, 3.0}, {-2.0, 5.0, 0.5, -1.0}, {1.0, 0.5, 3.0, 2.0}, {3.0, -1.0, 2.0, 6.0}}},
};

class DenseLuTest : public ::testing::TestWithParam<LuCase> {};

TEST_P(DenseLuTest, SolvesEachColumnAndAllColumnsAlike) {
    const Matrix& a = GetParam().a;
    const std::size_t n = a.size();
    const DenseLu lu(a);
    ASSERT_FALSE(lu.singular());
    // Identity columns scaled apart, so that most right-hand entries are zero.
    Matrix b(n, std::vector<double>(n, 0.0));
    // For n = 3 the diagonal is 1, 2, 3, so column c holds c + 1 in row c and zeros elsewhere.
    for (std::size_t k = 0; k < n; ++k) b[k][k] = 1.0 + double(k);
    const Matrix y = lu.solve_rows(b);
    for (std::size_t c = 0; c < n; ++c) {
        std::vector<double> column(n);
        for (std::size_t k = 0; k < n; ++k) column[k] = b[k][c];
        const std::vector<double> x = lu.solve(column);
        for (std::size_t k = 0; k < n; ++k) {
            // Exact equality: a shortcut for zero entries in either solve may not change the
            // rounding of the other.
            EXPECT_EQ(x[k], y[k][c]) << "row " << k << " column " << c;
            double ax = 0.0;
            for (std::size_t j = 0; j < n; ++j) ax += a[k][j] * x[j];
            EXPECT_NEAR(ax, column[k], 1e-13) << "row " << k << " column " << c;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Matrices, DenseLuTest, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DenseLu, ReportsASingularMatrix) {
    // The second row is twice the first, so elimination leaves an exact zero pivot.
    EXPECT_TRUE(DenseLu(Matrix{{1.0, 2.0}, {2.0, 4.0}}).singular());
    // The zero row sits in the middle, so the second pivot can still be found in the last row and
    // the zero is left for the third.
    EXPECT_TRUE(DenseLu(Matrix{{1.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 1.0, 1.0}}).singular());
}

}  // namespace
}  // namespace corvane
