/*
 * Checks a transform plan at sizes 8, 16 and 512 against direct double-loop sums built with
 * std::polar. The input goes through the forward transform, its output is looked up at
 * bit-reversed positions, and that same output then feeds the inverse together with real factors.
 * The reference spectrum is kept in natural order while the factors follow the plan's order, so
 * one index helper links the two.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <vector>

#include "math/fft_plan.hpp"

namespace corvane {
namespace {

// Mirrors the low bits of k, reading them from the lowest up and pushing each in from the right,
// so the first one read ends highest. The size must be a power of two: with size 8, k = 3 (011)
// builds 1, 3, 6 and gives 110.
std::size_t bit_reversed(std::size_t k, std::size_t size) {
    std::size_t reversed = 0;
    for (std::size_t bit = 1; bit < size; bit <<= 1) reversed = (reversed << 1) | ((k & bit) ? 1 : 0);
    return reversed;
}

// The forward transform against the sum that defines it, read in bit-reversed
// order, and the same bits from real values; the inverse of its product with real factors against the same sum over
// the filtered spectrum (with factors 1: n times the values).
TEST(FftPlan, MatchesTheDefiningSumsInBitReversedOrder) {
    for (const std::size_t size : {8u, 16u, 512u}) {
        std::vector<double> re(size), im(size), factors(size);
        for (std::size_t j = 0; j < size; ++j) {
            re[j] = std::sin(0.7 * static_cast<double>(j)) + 0.01 * static_cast<double>(j);
            im[j] = std::cos(1.3 * static_cast<double>(j * j % 17));
            factors[j] = 1.0 + 0.5 * std::cos(static_cast<double>(j));
        }
        // The forward transform overwrites re and im, so the reference sums need these copies
        // taken first.
        const std::vector<double> values_re = re, values_im = im;
        const FftPlan plan(size);
        plan.forward(re, im);
        // From real values, the second as imaginary parts or none: the same bits.
        std::vector<double> of_real_re(size), of_real_im(size);
        plan.forward_of_real(values_re, values_im, of_real_re, of_real_im);
        EXPECT_EQ(of_real_re, re);
        EXPECT_EQ(of_real_im, im);
        std::vector<double> real_re = values_re, real_im(size, 0.0);
        plan.forward(real_re, real_im);
        plan.forward_of_real(values_re, {}, of_real_re, of_real_im);
        for (std::size_t k = 0; k < size; ++k) {
            EXPECT_EQ(of_real_re[k], real_re[k]) << k;
            EXPECT_EQ(of_real_im[k], real_im[k]) << k;
        }
        std::vector<std::complex<double>> filtered(size);
        for (std::size_t k = 0; k < size; ++k) {
            std::complex<double> sum = 0.0;
            for (std::size_t j = 0; j < size; ++j) {
                // Reducing j * k in integers first keeps the angle within one turn: for size 512,
                // 511 * 511 leaves 1.
                const double angle = -2.0 * std::numbers::pi * static_cast<double>(j * k % size) / static_cast<double>(size);
                sum += std::complex<double>(values_re[j], values_im[j]) * std::polar(1.0, angle);
            }
            const std::size_t at = bit_reversed(k, size);
            EXPECT_NEAR(re[at], sum.real(), 1e-12 * static_cast<double>(size)) << size << " " << k;
            EXPECT_NEAR(im[at], sum.imag(), 1e-12 * static_cast<double>(size)) << size << " " << k;
            // The factor is taken at the plan's position, not at k, because the inverse pairs
            // factors with the bit-reversed spectrum.
            filtered[k] = sum * factors[at];
        }
        std::vector<double> out_re(size), out_im(size);
        plan.inverse_of_product(re, im, factors, out_re, out_im);
        for (std::size_t j = 0; j < size; ++j) {
            std::complex<double> sum = 0.0;
            for (std::size_t k = 0; k < size; ++k) {
                const double angle = 2.0 * std::numbers::pi * static_cast<double>(j * k % size) / static_cast<double>(size);
                sum += filtered[k] * std::polar(1.0, angle);
            }
            EXPECT_NEAR(out_re[j], sum.real(), 1e-11 * static_cast<double>(size)) << size << " " << j;
            EXPECT_NEAR(out_im[j], sum.imag(), 1e-11 * static_cast<double>(size)) << size << " " << j;
        }
    }
}

}  // namespace
}  // namespace corvane
