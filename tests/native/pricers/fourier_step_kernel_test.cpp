#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "pricers/fixedincome/fourier_step_kernel.hpp"

namespace corvane {
namespace {

std::size_t clamped(std::ptrdiff_t at, std::size_t points) {
    return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(at, 0, static_cast<std::ptrdiff_t>(points) - 1));
}

// The step as a plain rule, point by point with the ends clamped, and its reverse
// as a scatter over the points: the loops over the offsets must give the same
// bits, the blocks' transforms the same values to rounding.
std::vector<double> reference_convolution(const std::vector<double>& values, const std::vector<double>& weights) {
    const std::size_t points = values.size();
    std::vector<double> convolved(points);
    for (std::size_t k = 0; k < points; ++k) {
        const auto at = static_cast<std::ptrdiff_t>(k);
        double sum = weights[0] * values[k];
        for (std::size_t j = 1; j < weights.size(); ++j) {
            const auto offset = static_cast<std::ptrdiff_t>(j);
            sum += weights[j] * (values[clamped(at - offset, points)] + values[clamped(at + offset, points)]);
        }
        convolved[k] = sum;
    }
    return convolved;
}

std::vector<double> reference_scatter(const std::vector<double>& bar, const std::vector<double>& weights) {
    const std::size_t points = bar.size();
    std::vector<double> values_bar(points, 0.0);
    for (std::size_t k = 0; k < points; ++k) {
        const auto at = static_cast<std::ptrdiff_t>(k);
        values_bar[k] += weights[0] * bar[k];
        for (std::size_t j = 1; j < weights.size(); ++j) {
            const auto offset = static_cast<std::ptrdiff_t>(j);
            values_bar[clamped(at - offset, points)] += weights[j] * bar[k];
            values_bar[clamped(at + offset, points)] += weights[j] * bar[k];
        }
    }
    return values_bar;
}

// Values that grow steeply towards the low end, as a bond's do, with a ripple.
std::vector<double> sample(std::size_t points, double scale) {
    std::vector<double> values(points);
    for (std::size_t k = 0; k < points; ++k) {
        const double x = static_cast<double>(k) / static_cast<double>(points);
        values[k] = scale * (std::exp(6.0 * (1.0 - x)) + std::sin(37.0 * x));
    }
    return values;
}

struct KernelCase {
    const char* name;
    std::size_t points;
    double deviations;  // the step's standard deviation in grid spacings
};

// A kernel wider than the grid (it reaches every point), the default grids', wide
// ones applied by blocks (one block, several, and a last block half used),
// narrow ones down to deviations far below the spacing, where the sampled density
// of the variance's own width has no neighbour, and a step without variance.
const KernelCase kernel_cases[] = {
    {"wider than the grid", 8, 4.0},
    {"default grids", 1024, 2.94},
    {"by one block", 64, 3.0},
    {"by blocks", 2048, 6.0},
    {"by blocks with the last half used", 300, 2.5},
    {"narrow", 64, 0.7},
    {"a tenth of the spacing", 64, 0.1},
    {"a thousandth of the spacing", 64, 1e-3},
    {"no variance", 16, 0.0},
};

double largest_magnitude(const std::vector<double>& values) {
    double largest = 0.0;
    for (const double value : values) largest = std::max(largest, std::abs(value));
    return largest;
}

// Summed offset by offset the bits are the plain rule's; by blocks, its values to
// the transforms' rounding.
void expect_same(const std::vector<double>& actual, const std::vector<double>& expected, const StepKernel& kernel) {
    if (!kernel.plan) {
        EXPECT_EQ(actual, expected);
        return;
    }
    const double tolerance = 1e-13 * largest_magnitude(expected);
    for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR(actual[k], expected[k], tolerance) << k;
}

class StepKernelTest : public testing::TestWithParam<KernelCase> {};

TEST_P(StepKernelTest, MatchesThePointwiseRuleAndItsScatter) {
    const KernelCase& c = GetParam();
    const double dx = 0.01;
    const double variance = c.deviations * c.deviations * dx * dx;
    const StepKernel kernel = step_kernel(c.points, variance, dx);
    ASSERT_LE(kernel.weights.size(), c.points);
    // Weights sum to 1 and carry the step's variance on the grid.
    double total = kernel.weights[0];
    double carried = 0.0;
    for (std::size_t j = 1; j < kernel.weights.size(); ++j) {
        total += 2.0 * kernel.weights[j];
        carried += 2.0 * kernel.weights[j] * static_cast<double>(j * j) * dx * dx;
    }
    EXPECT_NEAR(total, 1.0, 1e-15);
    EXPECT_NEAR(carried, variance, 1e-14 * variance);
    if (variance > 0.0) EXPECT_GT(kernel.weights.size(), 1u);

    const std::vector<double> values = sample(c.points, 1.0);
    ConvolutionWork work;
    std::vector<double> convolved(c.points);
    convolve(values, kernel, work, convolved);
    expect_same(convolved, reference_convolution(values, kernel.weights), kernel);
    std::vector<double> with_slopes(c.points);
    std::vector<double> slopes_convolved(c.points);
    convolve_with_slopes(values, kernel, work, with_slopes, slopes_convolved);
    EXPECT_EQ(with_slopes, convolved);
    expect_same(slopes_convolved, reference_convolution(values, kernel.variance_slopes), kernel);

    const std::vector<double> bar = sample(c.points, -0.3);
    std::vector<double> values_bar(c.points, 0.0);
    const KernelAdjoint adjoint = convolve_adjoint(slopes_convolved, kernel, variance, dx, bar, values_bar, work);
    expect_same(values_bar, reference_scatter(bar, kernel.weights), kernel);
    double variance_bar = 0.0;
    for (std::size_t k = 0; k < c.points; ++k) variance_bar += slopes_convolved[k] * bar[k];
    EXPECT_EQ(adjoint.variance, variance_bar);
}

INSTANTIATE_TEST_SUITE_P(Kernels, StepKernelTest, testing::ValuesIn(kernel_cases),
                         [](const testing::TestParamInfo<KernelCase>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

}  // namespace
}  // namespace corvane
