#include "math/fft_plan.hpp"

#include <cmath>
#include <numbers>

#include "foundation/errors/internal_fault.hpp"
#include "math/vector_clones.hpp"

namespace corvane {

namespace {

// The last two forward stages (half-lengths 2 and 1) on each group of four, whose
// twiddles are 1 and -i: sums and differences alone.
CORVANE_VECTOR_CLONES void split_fours(double* __restrict re, double* __restrict im, std::size_t size) {
    for (std::size_t s = 0; s < size; s += 4) {
        const double sum0_re = re[s] + re[s + 2], sum0_im = im[s] + im[s + 2];
        const double sum1_re = re[s + 1] + re[s + 3], sum1_im = im[s + 1] + im[s + 3];
        const double diff0_re = re[s] - re[s + 2], diff0_im = im[s] - im[s + 2];
        // (x1 - x3) times -i.
        const double diff1_re = im[s + 1] - im[s + 3], diff1_im = re[s + 3] - re[s + 1];
        re[s] = sum0_re + sum1_re;
        im[s] = sum0_im + sum1_im;
        re[s + 1] = sum0_re - sum1_re;
        im[s + 1] = sum0_im - sum1_im;
        re[s + 2] = diff0_re + diff1_re;
        im[s + 2] = diff0_im + diff1_im;
        re[s + 3] = diff0_re - diff1_re;
        im[s + 3] = diff0_im - diff1_im;
    }
}

// The first two inverse stages, undoing split_fours (the twiddle +i in place of -i).
CORVANE_VECTOR_CLONES void join_fours(double* __restrict re, double* __restrict im, std::size_t size) {
    for (std::size_t s = 0; s < size; s += 4) {
        const double sum0_re = re[s] + re[s + 1], sum0_im = im[s] + im[s + 1];
        const double diff0_re = re[s] - re[s + 1], diff0_im = im[s] - im[s + 1];
        const double sum1_re = re[s + 2] + re[s + 3], sum1_im = im[s + 2] + im[s + 3];
        // (x2 - x3) times i.
        const double diff1_re = im[s + 3] - im[s + 2], diff1_im = re[s + 2] - re[s + 3];
        re[s] = sum0_re + sum1_re;
        im[s] = sum0_im + sum1_im;
        re[s + 2] = sum0_re - sum1_re;
        im[s + 2] = sum0_im - sum1_im;
        re[s + 1] = diff0_re + diff1_re;
        im[s + 1] = diff0_im + diff1_im;
        re[s + 3] = diff0_re - diff1_re;
        im[s + 3] = diff0_im - diff1_im;
    }
}

// One forward butterfly row on a block of 2h: sums into the lower half,
// differences turned by the twiddles into the upper.
inline void split(double* __restrict lower_re, double* __restrict lower_im, double* __restrict upper_re,
                  double* __restrict upper_im, const double* __restrict w_re, const double* __restrict w_im,
                  std::size_t half) {
    for (std::size_t k = 0; k < half; ++k) {
        const double d_re = lower_re[k] - upper_re[k];
        const double d_im = lower_im[k] - upper_im[k];
        lower_re[k] += upper_re[k];
        lower_im[k] += upper_im[k];
        upper_re[k] = w_re[k] * d_re - w_im[k] * d_im;
        upper_im[k] = w_re[k] * d_im + w_im[k] * d_re;
    }
}

// One inverse butterfly row: the upper half turned by the conjugate twiddles,
// then sums below and differences above.
inline void join(double* __restrict lower_re, double* __restrict lower_im, double* __restrict upper_re,
                 double* __restrict upper_im, const double* __restrict w_re, const double* __restrict w_im,
                 std::size_t half) {
    for (std::size_t k = 0; k < half; ++k) {
        const double t_re = w_re[k] * upper_re[k] + w_im[k] * upper_im[k];
        const double t_im = w_re[k] * upper_im[k] - w_im[k] * upper_re[k];
        upper_re[k] = lower_re[k] - t_re;
        upper_im[k] = lower_im[k] - t_im;
        lower_re[k] += t_re;
        lower_im[k] += t_im;
    }
}

// The forward stages of half-length n/2 down to 4 (the twiddles of half-length h
// at offset h - 2), then the last two.
CORVANE_VECTOR_CLONES void forward_stages(double* re, double* im, const double* w_re, const double* w_im,
                                          std::size_t size) {
    for (std::size_t half = size / 2; half >= 4; half /= 2) {
        for (std::size_t s = 0; s < size; s += 2 * half) {
            split(re + s, im + s, re + s + half, im + s + half, w_re + half - 2, w_im + half - 2, half);
        }
    }
    split_fours(re, im, size);
}

CORVANE_VECTOR_CLONES void inverse_stages(double* re, double* im, const double* w_re, const double* w_im,
                                          std::size_t size) {
    join_fours(re, im, size);
    for (std::size_t half = 4; half < size; half *= 2) {
        for (std::size_t s = 0; s < size; s += 2 * half) {
            join(re + s, im + s, re + s + half, im + s + half, w_re + half - 2, w_im + half - 2, half);
        }
    }
}

}  // namespace

FftPlan::FftPlan(std::size_t size) : size_(size) {
    CORVANE_ASSERT(size >= 4 && (size & (size - 1)) == 0, "FftPlan: the length must be a power of two, at least 4");
    twiddle_re_.assign(size - 2, 1.0);
    twiddle_im_.assign(size - 2, 0.0);
    for (std::size_t half = 2; half < size; half *= 2) {
        for (std::size_t k = 0; k < half; ++k) {
            const double angle = -std::numbers::pi * static_cast<double>(k) / static_cast<double>(half);
            twiddle_re_[half - 2 + k] = std::cos(angle);
            twiddle_im_[half - 2 + k] = std::sin(angle);
        }
    }
}

// Decimation in frequency: each stage splits the blocks of 2h into sums and
// differences h apart, the differences turned by the twiddles.
void FftPlan::forward(std::span<double> re, std::span<double> im) const {
    CORVANE_ASSERT(re.size() == size_ && im.size() == size_, "FftPlan: the values' length is not the plan's");
    forward_stages(re.data(), im.data(), twiddle_re_.data(), twiddle_im_.data(), size_);
}

// Decimation in time from bit-reversed order: the forward stages undone in
// reverse, with the conjugate twiddles.
void FftPlan::inverse(std::span<double> re, std::span<double> im) const {
    CORVANE_ASSERT(re.size() == size_ && im.size() == size_, "FftPlan: the values' length is not the plan's");
    inverse_stages(re.data(), im.data(), twiddle_re_.data(), twiddle_im_.data(), size_);
}

}  // namespace corvane
