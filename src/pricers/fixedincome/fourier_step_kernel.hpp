// The Gaussian transition of one step of the backward Fourier evolution on its
// uniform state grid: the normal density of the step's variance sampled at the
// grid's offsets, scaled to sum to 1 and widened so that its variance on the grid
// is the step's, applied over the offsets where it is not negligible (below 2^-64
// of the centre it is left out), with the values beyond the grid's ends taken
// flat.
//
// Applied locally, each value only meets its neighbours': the values at the
// low-rate end grow without bound with the duration and the volatility, and a
// product of transforms over the whole grid would spread the rounding of the
// largest over all of it. A narrow kernel is summed offset by offset over all
// points (the loop over the points vectorises while each point still sums its
// offsets in the same order); a wide one, whose reach grows with the points, by
// overlapping blocks a few reaches long, each convolved as a product of
// transforms: a step then costs a transform's log of the block per point rather
// than the kernel's width, and rounding still only spreads within a block. The
// weights are positive, so the step keeps values' signs up to that rounding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "math/fft_plan.hpp"

namespace corvane {

struct StepKernel {
    std::vector<double> weights;          // offsets 0 .. reach (the kernel is even)
    std::vector<double> variance_slopes;  // their derivatives in the step variance
    // For a kernel applied by blocks: the blocks' transform and the spectra of the
    // weights and of their slopes, real (the kernel is even), scaled by 1 / block
    // length and in the transform's bit-reversed order. None for a kernel summed
    // offset by offset.
    std::optional<FftPlan> plan{};
    std::vector<double> weight_spectrum{};
    std::vector<double> slope_spectrum{};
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

// Buffers of the convolutions, reused from step to step: the values extended
// past both ends, and the blocks' transforms.
struct ConvolutionWork {
    std::vector<double> extended;
    std::vector<double> block_re, block_im;
    std::vector<double> product_re, product_im;
};

// The values convolved with a kernel.
void convolve(std::span<const double> values, const StepKernel& kernel, ConvolutionWork& work,
              std::span<double> convolved);

// convolve, and from the same pass the values convolved with the weights'
// variance slopes: what the reverse pass needs of a level.
void convolve_with_slopes(std::span<const double> values, const StepKernel& kernel, ConvolutionWork& work,
                          std::span<double> convolved, std::span<double> slopes_convolved);

// Reverse of convolve, from the level's slopes_convolved (convolve_with_slopes):
// adds the values' adjoints and returns the step variance's and the grid
// spacing's.
struct KernelAdjoint {
    double variance = 0.0;
    double dx = 0.0;
};

KernelAdjoint convolve_adjoint(std::span<const double> slopes_convolved, const StepKernel& kernel, double variance,
                               double dx, std::span<const double> convolved_bar, std::span<double> values_bar,
                               ConvolutionWork& work);

}  // namespace corvane
