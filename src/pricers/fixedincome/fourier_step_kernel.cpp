#include "pricers/fixedincome/fourier_step_kernel.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace corvane {

namespace {

// From this reach on a kernel is applied by blocks.
constexpr std::size_t block_reach = 12;

// The normal density of variance `width` sampled at the offsets j dx and scaled to
// sum to 1, offsets below 2^-64 of the centre left out; with its variance on the
// grid, sum of g_j (j dx)^2, and that variance's derivative in `width`.
struct SampledDensity {
    StepKernel kernel;  // variance_slopes: derivatives in `width`
    double variance = 0.0;
    double variance_slope = 0.0;
};

SampledDensity sampled_density(std::size_t points, double width, double dx) {
    SampledDensity density{{{1.0}, {0.0}}};
    StepKernel& kernel = density.kernel;
    const double scaled = (dx * dx) / (2.0 * width);
    const double cutoff = 64.0 * std::numbers::ln2;
    double total = 1.0;
    for (std::size_t j = 1; j < points; ++j) {
        const double exponent = scaled * static_cast<double>(j) * static_cast<double>(j);
        if (exponent > cutoff) break;
        kernel.weights.push_back(std::exp(-exponent));
        total += 2.0 * kernel.weights.back();
    }
    // g_j = G_j / sum G with G_j = exp(-j^2 dx^2 / (2 w)): dg_j/dw = g_j (a_j - sum g a),
    // a_j = j^2 dx^2 / (2 w^2).
    double mean_slope = 0.0;
    for (std::size_t j = 0; j < kernel.weights.size(); ++j) {
        kernel.weights[j] /= total;
        const double slope = scaled * static_cast<double>(j) * static_cast<double>(j) / width;
        if (j > 0) kernel.variance_slopes.push_back(slope);
        mean_slope += (j == 0 ? 1.0 : 2.0) * kernel.weights[j] * slope;
    }
    for (std::size_t j = 1; j < kernel.weights.size(); ++j) {
        const double square = static_cast<double>(j) * static_cast<double>(j) * (dx * dx);
        kernel.variance_slopes[j] = kernel.weights[j] * (kernel.variance_slopes[j] - mean_slope);
        density.variance += 2.0 * kernel.weights[j] * square;
        density.variance_slope += 2.0 * kernel.variance_slopes[j] * square;
    }
    kernel.variance_slopes[0] = -kernel.weights[0] * mean_slope;
    return density;
}

std::size_t reach_of(const StepKernel& kernel) { return kernel.weights.size() - 1; }

// The length of the blocks by which a kernel of `reach` is applied to `points`
// values, or 0 where its offsets are summed directly: the transforms pay from
// about a dozen offsets each side on. A block about eight reaches long keeps three
// quarters of its outputs; one block holding the whole grid is long enough.
std::size_t block_length(std::size_t reach, std::size_t points) {
    if (reach < block_reach) return 0;
    std::size_t length = 16;
    while (length < 8 * reach && length < points + 2 * reach) length *= 2;
    return length;
}

// How many points of the grid one block yields, and how many blocks cover it.
std::size_t block_outputs(const StepKernel& kernel) { return kernel.plan->size() - 2 * reach_of(kernel); }

std::size_t block_count(const StepKernel& kernel, std::size_t points) {
    return (points + block_outputs(kernel) - 1) / block_outputs(kernel);
}

// The values a kernel reads at the grid's points: extended below by its reach of
// copies of `below`, above by as many copies of `above` as its reach or its last
// block reads.
void extend(std::span<const double> values, const StepKernel& kernel, double below, double above,
            std::vector<double>& extended) {
    const std::size_t reach = reach_of(kernel);
    std::size_t length = values.size() + 2 * reach;
    if (kernel.plan) length = std::max(length, block_count(kernel, values.size()) * block_outputs(kernel) + 2 * reach);
    extended.resize(length);
    std::fill_n(extended.begin(), reach, below);
    std::copy(values.begin(), values.end(), extended.begin() + static_cast<std::ptrdiff_t>(reach));
    std::fill(extended.begin() + static_cast<std::ptrdiff_t>(reach + values.size()), extended.end(), above);
}

// One spectrum's share of a block pair's transform (`re`, `im`): the product
// with the spectrum into `product_re`, `product_im`, transformed back, its real
// part written to the first block's points and its imaginary part to the
// second's.
void write_block_pair(const StepKernel& kernel, std::span<const double> spectrum, const std::vector<double>& re,
                      const std::vector<double>& im, std::vector<double>& product_re, std::vector<double>& product_im,
                      std::size_t first_block, std::span<double> out) {
    kernel.plan->inverse_of_product(re, im, spectrum, product_re, product_im);
    const std::size_t outputs = block_outputs(kernel);
    const std::size_t reach = reach_of(kernel);
    const std::size_t start = first_block * outputs;
    const std::size_t first = std::min(outputs, out.size() - start);
    std::copy_n(product_re.begin() + static_cast<std::ptrdiff_t>(reach), first,
                out.begin() + static_cast<std::ptrdiff_t>(start));
    if (start + outputs >= out.size()) return;
    const std::size_t second = std::min(outputs, out.size() - start - outputs);
    std::copy_n(product_im.begin() + static_cast<std::ptrdiff_t>(reach), second,
                out.begin() + static_cast<std::ptrdiff_t>(start + outputs));
}

// The convolution by overlapping blocks: block t reads extended[t S, t S + B),
// S = B - 2 reach, and its circular convolution with the kernel is the linear one
// at its middle S entries, the grid points t S .. t S + S - 1. Blocks go in pairs,
// one as the real part and one as the imaginary part of one transform (the
// spectra are real, so the parts do not mix). `slopes_convolved` empty: the
// weights alone.
void convolve_blocks(const std::vector<double>& extended, const StepKernel& kernel, ConvolutionWork& work,
                     std::span<double> convolved, std::span<double> slopes_convolved) {
    const std::size_t length = kernel.plan->size();
    const std::size_t outputs = block_outputs(kernel);
    const std::size_t blocks = block_count(kernel, convolved.size());
    work.block_re.resize(length);
    work.block_im.resize(length);
    work.product_re.resize(length);
    work.product_im.resize(length);
    const std::span<const double> all(extended);
    for (std::size_t t = 0; t < blocks; t += 2) {
        const std::span<const double> first = all.subspan(t * outputs, length);
        const std::span<const double> second =
            t + 1 < blocks ? all.subspan((t + 1) * outputs, length) : std::span<const double>{};
        kernel.plan->forward_of_real(first, second, work.block_re, work.block_im);
        if (!slopes_convolved.empty()) {
            write_block_pair(kernel, kernel.slope_spectrum, work.block_re, work.block_im, work.product_re,
                             work.product_im, t, slopes_convolved);
        }
        write_block_pair(kernel, kernel.weight_spectrum, work.block_re, work.block_im, work.product_re,
                         work.product_im, t, convolved);
    }
}

// A kernel's spectrum on blocks of the plan's length: the weights laid circularly
// (offset -j at length - j), transformed, the real part scaled by 1 / length.
std::vector<double> block_spectrum(const FftPlan& plan, std::span<const double> weights) {
    const std::size_t length = plan.size();
    std::vector<double> laid(length, 0.0);
    std::vector<double> imaginary(length, 0.0);
    laid[0] = weights[0];
    for (std::size_t j = 1; j < weights.size(); ++j) laid[j] = laid[length - j] = weights[j];
    plan.forward(laid, imaginary);
    for (double& part : laid) part /= static_cast<double>(length);
    return laid;
}

// convolved[k] = g_0 e[k] + sum over j = 1 .. reach of g_j (e[k - j] + e[k + j]),
// where e[k] is extended[reach + k]. Offset by offset over all points: the loop
// over the points vectorises, and each point still adds its offsets in ascending
// order.
void convolve_extended(const std::vector<double>& extended, std::span<const double> weights,
                       std::span<double> convolved) {
    const std::size_t points = convolved.size();
    const std::size_t reach = weights.size() - 1;
    const double* centre = extended.data() + reach;
    double* __restrict out = convolved.data();
    for (std::size_t k = 0; k < points; ++k) out[k] = weights[0] * centre[k];
    for (std::size_t j = 1; j <= reach; ++j) {
        const double weight = weights[j];
        const double* __restrict below = centre - j;
        const double* __restrict above = centre + j;
        for (std::size_t k = 0; k < points; ++k) out[k] += weight * (below[k] + above[k]);
    }
}

// convolve_extended with the weights and, sharing each pair of values, with the
// weights' variance slopes.
void convolve_extended_with_slopes(const std::vector<double>& extended, const StepKernel& kernel,
                                   std::span<double> convolved, std::span<double> slopes_convolved) {
    const std::size_t points = convolved.size();
    const std::size_t reach = kernel.weights.size() - 1;
    const double* centre = extended.data() + reach;
    double* __restrict out = convolved.data();
    double* __restrict slopes_out = slopes_convolved.data();
    for (std::size_t k = 0; k < points; ++k) {
        out[k] = kernel.weights[0] * centre[k];
        slopes_out[k] = kernel.variance_slopes[0] * centre[k];
    }
    for (std::size_t j = 1; j <= reach; ++j) {
        const double weight = kernel.weights[j];
        const double slope = kernel.variance_slopes[j];
        const double* __restrict below = centre - j;
        const double* __restrict above = centre + j;
        for (std::size_t k = 0; k < points; ++k) {
            const double pair = below[k] + above[k];
            out[k] += weight * pair;
            slopes_out[k] += slope * pair;
        }
    }
}

// The transpose of convolve_extended at the points inside the grid: point k
// gathers g_|j| a[k + j] over j = -reach .. reach in ascending order, the order
// in which the points k + j would scatter them, so that it adds up as a scatter
// over the points would.
void transpose_extended(const std::vector<double>& extended, std::span<const double> weights,
                        std::span<double> gathered) {
    const std::size_t points = gathered.size();
    const std::size_t reach = weights.size() - 1;
    const double* centre = extended.data() + reach;
    double* __restrict out = gathered.data();
    std::fill_n(out, points, 0.0);
    const auto add = [&](double weight, const double* __restrict shifted) {
        for (std::size_t k = 0; k < points; ++k) out[k] += weight * shifted[k];
    };
    for (std::size_t j = reach; j >= 1; --j) add(weights[j], centre - j);
    add(weights[0], centre);
    for (std::size_t j = 1; j <= reach; ++j) add(weights[j], centre + j);
}

// What the first point gathers: from each point k <= reach its weights of the
// offsets j >= k (those below k reach the first point or past it), in the order
// of a scatter over the points.
double first_point_adjoint(std::span<const double> weights, std::span<const double> convolved_bar) {
    const std::size_t reach = weights.size() - 1;
    double sum = 0.0;
    for (std::size_t k = 0; k <= reach && k < convolved_bar.size(); ++k) {
        for (std::size_t j = k; j <= reach; ++j) sum += weights[j] * convolved_bar[k];
    }
    return sum;
}

// The same at the last point, from the points within reach below it.
double last_point_adjoint(std::span<const double> weights, std::span<const double> convolved_bar) {
    const std::size_t reach = weights.size() - 1;
    const std::size_t last = convolved_bar.size() - 1;
    double sum = 0.0;
    for (std::size_t k = last > reach ? last - reach : 0; k <= last; ++k) {
        for (std::size_t j = last - k; j <= reach; ++j) sum += weights[j] * convolved_bar[k];
    }
    return sum;
}

// Where Newton's steps for the width start. Down to a fifth of the spacing
// squared, the variance itself: the sampled density's variance is close to its
// width. Below, the density of the variance's width may sample no neighbour at
// all (a step's deviation under a ninth of the spacing), leaving no slope to
// follow; there the variance lies almost wholly in the two nearest neighbours,
// 2 dx^2 exp(-dx^2 / (2 w)), which gives the start.
double starting_width(double variance, double dx) {
    const double spacing = dx * dx;
    if (!(variance < 0.2 * spacing)) return variance;
    return spacing / (2.0 * std::log(2.0 * spacing / variance));
}

}  // namespace

// The sampled density whose variance on the grid is the step's: on a grid coarser
// than the step's deviation, sampling alone would lose variance that the fitted
// shift counts on, down to a three-point kernel where the deviation is well below
// the spacing.
StepKernel step_kernel(std::size_t points, double variance, double dx) {
    if (!(variance > 0.0)) return StepKernel{{1.0}, {0.0}};
    double width = starting_width(variance, dx);
    SampledDensity density = sampled_density(points, width, dx);
    for (int iteration = 0; iteration < 60; ++iteration) {
        const double miss = density.variance - variance;
        if (std::abs(miss) <= 1e-15 * variance || !(density.variance_slope > 0.0)) break;
        width = std::max(width - miss / density.variance_slope, 0.5 * width);
        density = sampled_density(points, width, dx);
    }
    // d g / d V = (d g / d width) / (d variance / d width).
    if (density.variance_slope > 0.0) {
        for (double& slope : density.kernel.variance_slopes) slope /= density.variance_slope;
    }
    StepKernel& kernel = density.kernel;
    if (const std::size_t length = block_length(reach_of(kernel), points); length > 0) {
        kernel.plan.emplace(length);
        kernel.weight_spectrum = block_spectrum(*kernel.plan, kernel.weights);
        kernel.slope_spectrum = block_spectrum(*kernel.plan, kernel.variance_slopes);
    }
    return std::move(density.kernel);
}

const StepKernel& StepKernels::of(double variance) {
    // Keyed by the bits: a total order, whatever the variance holds.
    const auto key = std::bit_cast<std::uint64_t>(variance);
    auto found = kernels_.find(key);
    if (found == kernels_.end()) found = kernels_.emplace(key, step_kernel(points_, variance, dx_)).first;
    return found->second;
}

void convolve(std::span<const double> values, const StepKernel& kernel, ConvolutionWork& work,
              std::span<double> convolved) {
    extend(values, kernel, values.front(), values.back(), work.extended);
    if (kernel.plan) {
        convolve_blocks(work.extended, kernel, work, convolved, {});
    } else {
        convolve_extended(work.extended, kernel.weights, convolved);
    }
}

void convolve_with_slopes(std::span<const double> values, const StepKernel& kernel, ConvolutionWork& work,
                          std::span<double> convolved, std::span<double> slopes_convolved) {
    extend(values, kernel, values.front(), values.back(), work.extended);
    if (kernel.plan) {
        convolve_blocks(work.extended, kernel, work, convolved, slopes_convolved);
    } else {
        convolve_extended_with_slopes(work.extended, kernel, convolved, slopes_convolved);
    }
}

KernelAdjoint convolve_adjoint(std::span<const double> slopes_convolved, const StepKernel& kernel, double variance,
                               double dx, std::span<const double> convolved_bar, std::span<double> values_bar,
                               ConvolutionWork& work) {
    const std::size_t points = slopes_convolved.size();
    // The weights' share.
    KernelAdjoint adjoint;
    for (std::size_t k = 0; k < points; ++k) {
        if (convolved_bar[k] != 0.0) adjoint.variance += slopes_convolved[k] * convolved_bar[k];
    }
    // The values' share: the kernel is even, so inside the grid its transpose is
    // itself over the adjoints taken 0 beyond the ends; the end points also gather
    // every offset that reads past them.
    std::vector<double> gathered(points);
    extend(convolved_bar, kernel, 0.0, 0.0, work.extended);
    if (kernel.plan) {
        convolve_blocks(work.extended, kernel, work, gathered, {});
    } else {
        transpose_extended(work.extended, kernel.weights, gathered);
    }
    gathered.front() = first_point_adjoint(kernel.weights, convolved_bar);
    gathered.back() = last_point_adjoint(kernel.weights, convolved_bar);
    for (std::size_t k = 0; k < points; ++k) values_bar[k] += gathered[k];
    // The weights depend on V / dx^2 alone: d/d dx = -(2 V / dx) d/dV.
    adjoint.dx = -(2.0 * variance / dx) * adjoint.variance;
    return adjoint;
}

}  // namespace corvane
