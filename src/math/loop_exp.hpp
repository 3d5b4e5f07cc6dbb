// exp(a) for loops over many arguments: branch-free and free of calls, so that the
// compiler vectorises the loop, and within one unit in the last place of the true
// value. The argument is reduced by ln 2 (a = k ln 2 + r, |r| <= ln 2 / 2, with
// ln 2 split in two so that k ln 2 is exact) and exp(r) comes from the classic
// rational approximation, 1 + 2r / (R(r^2) - r) written as
// 1 - ((lo - r c / (2 - c)) - hi); 2^k is put in the exponent bits directly.
// It holds for loop_exp_covers(a); elsewhere (overflow, underflow, NaN) take
// std::exp.
#pragma once

#include <bit>
#include <cstdint>

namespace corvane {

inline bool loop_exp_covers(double a) { return a >= -708.0 && a <= 709.0; }

inline double loop_exp(double a) {
    constexpr double ln2_hi = 6.93147180369123816490e-01;  // ln 2 to 32 bits: k ln2_hi is exact
    constexpr double ln2_lo = 1.90821492927058770002e-10;
    constexpr double inverse_ln2 = 1.44269504088896338700e+00;
    // Adding 1.5 2^52 rounds to the nearest integer, which the low bits then hold.
    constexpr double shifter = 6755399441055744.0;
    constexpr double p1 = 1.66666666666666019037e-01;
    constexpr double p2 = -2.77777777770155933842e-03;
    constexpr double p3 = 6.61375632143793436117e-05;
    constexpr double p4 = -1.65339022054652515390e-06;
    constexpr double p5 = 4.13813679705723846039e-08;
    const double shifted = a * inverse_ln2 + shifter;
    const double k = shifted - shifter;
    const double hi = a - k * ln2_hi;
    const double lo = k * ln2_lo;
    const double r = hi - lo;
    const double t = r * r;
    const double c = r - t * (p1 + t * (p2 + t * (p3 + t * (p4 + t * p5))));
    const double y = 1.0 - ((lo - (r * c) / (2.0 - c)) - hi);
    // 2^k: k + 1023 in the exponent field (k is within [-1022, 1023] where covered).
    const std::uint64_t scale_bits = (std::bit_cast<std::uint64_t>(shifted) + 1023u) << 52;
    return y * std::bit_cast<double>(scale_bits);
}

}  // namespace corvane
