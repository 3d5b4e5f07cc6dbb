// In-place radix-2 fast Fourier transform on plain and active complex numbers.
// Forward: sum of x_j e^(-2 pi i jk/n); with forward false the sign is + and the
// result is not divided by n. The active inverse divides by n.
#pragma once

#include <complex>
#include <span>

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"

namespace corvane {

struct ComplexDual {
    DualFwd re;
    DualFwd im;
};

// InvalidValue "FFT length must be a power of two" unless the length is 0, 1 or a
// power of two; the values are then untouched.
Result<void> fft_in_place(std::span<std::complex<double>> values, bool forward);
Result<void> fft_in_place_dual(std::span<ComplexDual> values, bool forward);
// The transform with forward false, then every part multiplied by 1/n.
// InvalidValue "IFFT length must be a power of two".
Result<void> ifft_in_place_dual(std::span<ComplexDual> values);

}  // namespace corvane
