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

// The first two inverse stages, undoing split_fours (the twiddle +i in place of
// -i), on the product of a spectrum and real factors, written to `re`, `im`.
CORVANE_VECTOR_CLONES void join_fours(const double* __restrict spectrum_re, const double* __restrict spectrum_im,
                                      const double* __restrict factors, double* __restrict re,
                                      double* __restrict im, std::size_t size) {
    for (std::size_t s = 0; s < size; s += 4) {
        double x_re[4];
        double x_im[4];
        for (std::size_t j = 0; j < 4; ++j) {
            x_re[j] = spectrum_re[s + j] * factors[s + j];
            x_im[j] = spectrum_im[s + j] * factors[s + j];
        }
        const double sum0_re = x_re[0] + x_re[1], sum0_im = x_im[0] + x_im[1];
        const double diff0_re = x_re[0] - x_re[1], diff0_im = x_im[0] - x_im[1];
        const double sum1_re = x_re[2] + x_re[3], sum1_im = x_im[2] + x_im[3];
        // (x2 - x3) times i.
        const double diff1_re = x_im[3] - x_im[2], diff1_im = x_re[2] - x_re[3];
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

// The first forward stage (half-length n/2) read from real values: `first` as
// the real parts and `second` as the imaginary parts, 0 where it is empty.
CORVANE_VECTOR_CLONES void load_split(const double* __restrict first, const double* __restrict second,
                                      double* __restrict re, double* __restrict im, const double* __restrict w_re,
                                      const double* __restrict w_im, std::size_t half) {
    if (second == nullptr) {
        for (std::size_t k = 0; k < half; ++k) {
            const double d_re = first[k] - first[k + half];
            re[k] = first[k] + first[k + half];
            im[k] = 0.0;
            re[k + half] = w_re[k] * d_re;
            im[k + half] = w_im[k] * d_re;
        }
        return;
    }
    for (std::size_t k = 0; k < half; ++k) {
        const double d_re = first[k] - first[k + half];
        const double d_im = second[k] - second[k + half];
        re[k] = first[k] + first[k + half];
        im[k] = second[k] + second[k + half];
        re[k + half] = w_re[k] * d_re - w_im[k] * d_im;
        im[k + half] = w_re[k] * d_im + w_im[k] * d_re;
    }
}

// A complex number of the transforms, as its two parts.
struct Part2 {
    double re;
    double im;
};

inline Part2 turned(Part2 z, double w_re, double w_im) {
    return {w_re * z.re - w_im * z.im, w_re * z.im + w_im * z.re};
}

inline Part2 turned_back(Part2 z, double w_re, double w_im) {
    return {w_re * z.re + w_im * z.im, w_re * z.im - w_im * z.re};
}

// Two forward stages in one pass over each block of 2h: half-length h, then h / 2
// on both halves; the same operations as the two stages one after the other.
// The quarters of a block of 2h, and the twiddles of half-lengths h (outer) and
// h / 2 (inner).
struct Quarters {
    double* re[4];
    double* im[4];
    const double* outer_re;
    const double* outer_im;
    const double* inner_re;
    const double* inner_im;
    std::size_t quarter;
};

Quarters quarters(double* re, double* im, const double* w_re, const double* w_im, std::size_t half) {
    const std::size_t quarter = half / 2;
    return {{re, re + quarter, re + half, re + half + quarter},
            {im, im + quarter, im + half, im + half + quarter},
            w_re + half - 2,
            w_im + half - 2,
            w_re + quarter - 2,
            w_im + quarter - 2,
            quarter};
}

inline void split_twice_rows(double* __restrict re0, double* __restrict re1, double* __restrict re2,
                             double* __restrict re3, double* __restrict im0, double* __restrict im1,
                             double* __restrict im2, double* __restrict im3, const double* __restrict outer_re,
                             const double* __restrict outer_im, const double* __restrict inner_re,
                             const double* __restrict inner_im, std::size_t quarter) {
    for (std::size_t k = 0; k < quarter; ++k) {
        const Part2 low0{re0[k] + re2[k], im0[k] + im2[k]};
        const Part2 high0 = turned({re0[k] - re2[k], im0[k] - im2[k]}, outer_re[k], outer_im[k]);
        const Part2 low1{re1[k] + re3[k], im1[k] + im3[k]};
        const Part2 high1 =
            turned({re1[k] - re3[k], im1[k] - im3[k]}, outer_re[k + quarter], outer_im[k + quarter]);
        re0[k] = low0.re + low1.re;
        im0[k] = low0.im + low1.im;
        const Part2 low = turned({low0.re - low1.re, low0.im - low1.im}, inner_re[k], inner_im[k]);
        re1[k] = low.re;
        im1[k] = low.im;
        re2[k] = high0.re + high1.re;
        im2[k] = high0.im + high1.im;
        const Part2 high = turned({high0.re - high1.re, high0.im - high1.im}, inner_re[k], inner_im[k]);
        re3[k] = high.re;
        im3[k] = high.im;
    }
}

inline void split_twice(double* re, double* im, const double* w_re, const double* w_im, std::size_t half) {
    const Quarters q = quarters(re, im, w_re, w_im, half);
    split_twice_rows(q.re[0], q.re[1], q.re[2], q.re[3], q.im[0], q.im[1], q.im[2], q.im[3], q.outer_re, q.outer_im,
                     q.inner_re, q.inner_im, q.quarter);
}

// Two inverse stages in one pass: half-length h / 2 on both halves, then h.
inline void join_twice_rows(double* __restrict re0, double* __restrict re1, double* __restrict re2,
                            double* __restrict re3, double* __restrict im0, double* __restrict im1,
                            double* __restrict im2, double* __restrict im3, const double* __restrict outer_re,
                            const double* __restrict outer_im, const double* __restrict inner_re,
                            const double* __restrict inner_im, std::size_t quarter) {
    for (std::size_t k = 0; k < quarter; ++k) {
        const Part2 t1 = turned_back({re1[k], im1[k]}, inner_re[k], inner_im[k]);
        const Part2 a0{re0[k] + t1.re, im0[k] + t1.im};
        const Part2 a1{re0[k] - t1.re, im0[k] - t1.im};
        const Part2 t3 = turned_back({re3[k], im3[k]}, inner_re[k], inner_im[k]);
        const Part2 a2 = turned_back({re2[k] + t3.re, im2[k] + t3.im}, outer_re[k], outer_im[k]);
        const Part2 a3 =
            turned_back({re2[k] - t3.re, im2[k] - t3.im}, outer_re[k + quarter], outer_im[k + quarter]);
        re0[k] = a0.re + a2.re;
        im0[k] = a0.im + a2.im;
        re2[k] = a0.re - a2.re;
        im2[k] = a0.im - a2.im;
        re1[k] = a1.re + a3.re;
        im1[k] = a1.im + a3.im;
        re3[k] = a1.re - a3.re;
        im3[k] = a1.im - a3.im;
    }
}

inline void join_twice(double* re, double* im, const double* w_re, const double* w_im, std::size_t half) {
    const Quarters q = quarters(re, im, w_re, w_im, half);
    join_twice_rows(q.re[0], q.re[1], q.re[2], q.re[3], q.im[0], q.im[1], q.im[2], q.im[3], q.outer_re, q.outer_im,
                    q.inner_re, q.inner_im, q.quarter);
}

// The forward stages of half-length `top` down to 4 (the twiddles of half-length
// h at offset h - 2), two at a time, then the last two.
CORVANE_VECTOR_CLONES void forward_stages(double* re, double* im, const double* w_re, const double* w_im,
                                          std::size_t size, std::size_t top) {
    std::size_t half = top;
    for (; half >= 8; half /= 4) {
        for (std::size_t s = 0; s < size; s += 2 * half) split_twice(re + s, im + s, w_re, w_im, half);
    }
    if (half == 4) {
        for (std::size_t s = 0; s < size; s += 8) split(re + s, im + s, re + s + 4, im + s + 4, w_re + 2, w_im + 2, 4);
    }
    split_fours(re, im, size);
}

CORVANE_VECTOR_CLONES void inverse_stages(double* re, double* im, const double* w_re, const double* w_im,
                                          std::size_t size) {
    std::size_t half = 4;
    for (; 2 * half < size; half *= 4) {
        for (std::size_t s = 0; s < size; s += 4 * half) join_twice(re + s, im + s, w_re, w_im, 2 * half);
    }
    if (half < size) {
        for (std::size_t s = 0; s < size; s += 2 * half) {
            join(re + s, im + s, re + s + half, im + s + half, w_re + half - 2, w_im + half - 2, half);
        }
    }
}

}  // namespace

FftPlan::FftPlan(std::size_t size) : size_(size) {
    CORVANE_ASSERT(size >= 8 && (size & (size - 1)) == 0, "FftPlan: the length must be a power of two, at least 8");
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
    forward_stages(re.data(), im.data(), twiddle_re_.data(), twiddle_im_.data(), size_, size_ / 2);
}

void FftPlan::forward_of_real(std::span<const double> first, std::span<const double> second, std::span<double> re,
                              std::span<double> im) const {
    CORVANE_ASSERT(first.size() == size_ && (second.empty() || second.size() == size_) && re.size() == size_ &&
                       im.size() == size_,
                   "FftPlan: the values' length is not the plan's");
    const std::size_t half = size_ / 2;
    load_split(first.data(), second.empty() ? nullptr : second.data(), re.data(), im.data(),
               twiddle_re_.data() + half - 2, twiddle_im_.data() + half - 2, half);
    forward_stages(re.data(), im.data(), twiddle_re_.data(), twiddle_im_.data(), size_, half / 2);
}

// Decimation in time from bit-reversed order: the forward stages undone in
// reverse, with the conjugate twiddles, the product taken as the first two load
// their values.
void FftPlan::inverse_of_product(std::span<const double> spectrum_re, std::span<const double> spectrum_im,
                                 std::span<const double> factors, std::span<double> re, std::span<double> im) const {
    CORVANE_ASSERT(spectrum_re.size() == size_ && spectrum_im.size() == size_ && factors.size() == size_ &&
                       re.size() == size_ && im.size() == size_,
                   "FftPlan: the values' length is not the plan's");
    join_fours(spectrum_re.data(), spectrum_im.data(), factors.data(), re.data(), im.data(), size_);
    inverse_stages(re.data(), im.data(), twiddle_re_.data(), twiddle_im_.data(), size_);
}

}  // namespace corvane
