// The Gaussian transition of one step of the backward Fourier evolution on its
// uniform state grid: the normal density of the step's variance sampled at the
// grid's offsets, scaled to sum to 1 and widened so that its variance on the grid
// is the step's, applied point by point over the offsets where it is not
// negligible (below 2^-64 of the centre it is left out), with the values beyond
// the grid's ends taken flat.
//
// Applied locally, each value only meets its neighbours': the values at the
// low-rate end grow without bound with the duration and the volatility, and a
// product of Fourier transforms would spread the rounding of the largest over the
// whole grid. The weights are positive, so the step keeps values' signs. A step
// costs points x (2 reach + 1) multiply-adds, laid out so that the loop over the
// points vectorises while each point still sums its offsets in the same order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace corvane {

struct StepKernel {
    std::vector<double> weights;          // offsets 0 .. reach (the kernel is even)
    std::vector<double> variance_slopes;  // their derivatives in the step variance
};

// The kernel of a step of variance `variance` on a grid of `points` points spaced
// dx; the identity (one weight 1) when the variance is not positive.
StepKernel step_kernel(std::size_t points, double variance, double dx);

// The kernels of one evolution, one per distinct step variance, made on first use
// and kept for the other steps and the reverse pass.
class StepKernels {
public:
    StepKernels(std::size_t points, double dx) : points_(points), dx_(dx) {}
    const StepKernel& of(double variance);

private:
    std::size_t points_;
    double dx_;
    std::map<std::uint64_t, StepKernel> kernels_;  // by the variance's bits
};

// The values convolved with a kernel, through `extended`: the values with the
// kernel's reach of end values on each side (resized as needed).
void convolve(std::span<const double> values, const StepKernel& kernel, std::vector<double>& extended,
              std::span<double> convolved);

// convolve, and in the same pass the values convolved with the weights' variance
// slopes: what the reverse pass needs of a level.
void convolve_with_slopes(std::span<const double> values, const StepKernel& kernel, std::vector<double>& extended,
                          std::span<double> convolved, std::span<double> slopes_convolved);

// Reverse of convolve, from the level's slopes_convolved (convolve_with_slopes):
// adds the values' adjoints and returns the step variance's and the grid
// spacing's.
struct KernelAdjoint {
    double variance = 0.0;
    double dx = 0.0;
};

KernelAdjoint convolve_adjoint(std::span<const double> slopes_convolved, const StepKernel& kernel, double variance,
                               double dx, std::span<const double> convolved_bar, std::span<double> values_bar);

}  // namespace corvane
