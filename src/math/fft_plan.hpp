// A radix-2 fast Fourier transform of one power-of-two length for convolutions:
// its twiddle factors made once and read by every transform of that length. The
// forward transform takes values in natural order and leaves their spectrum in
// bit-reversed order; the inverse takes a spectrum in that order, times real
// factors in the same order (a filter's spectrum), and returns values in natural
// order. A product of two spectra is the same in either order, so a convolution
// needs no reordering at all. Real and imaginary parts are kept
// in separate arrays, so that each stage's loop runs over contiguous numbers.
// Plain numbers only; the same bits for the same input.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace corvane {

class FftPlan {
public:
    // `size` a power of two, at least 8; otherwise an internal fault.
    explicit FftPlan(std::size_t size);

    std::size_t size() const { return size_; }

    // In place, unscaled, sum of x_j e^(-2 pi i jk/n), the result in bit-reversed
    // order of k.
    void forward(std::span<double> re, std::span<double> im) const;
    // The same, into `re`, `im`, of real values `first` as the real parts and
    // `second` as the imaginary parts (0 where `second` is empty).
    void forward_of_real(std::span<const double> first, std::span<const double> second, std::span<double> re,
                         std::span<double> im) const;
    // Into `re`, `im`, unscaled, sum of X_k e^(+2 pi i jk/n) over X_k = S_k f_k:
    // a spectrum S in bit-reversed order of k times real factors f in the same
    // order (a filter); the result in natural order of j.
    void inverse_of_product(std::span<const double> spectrum_re, std::span<const double> spectrum_im,
                            std::span<const double> factors, std::span<double> re, std::span<double> im) const;

private:
    std::size_t size_;
    // The twiddles e^(-2 pi i k / (2 h)), k < h, of the stage of half-length h
    // at offset h - 1, for h = 2, 4, ... n / 2 (h = 1 needs none).
    std::vector<double> twiddle_re_;
    std::vector<double> twiddle_im_;
};

}  // namespace corvane
