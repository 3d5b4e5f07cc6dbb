#include "math/fft.hpp"

#include <cmath>
#include <numbers>
#include <type_traits>
#include <utility>

namespace corvane {

namespace {

constexpr double full_turn = 2.0 * std::numbers::pi;

bool is_power_of_two(std::size_t n) { return (n & (n - 1)) == 0; }

double& re(std::complex<double>& z) { return reinterpret_cast<double(&)[2]>(z)[0]; }
double& im(std::complex<double>& z) { return reinterpret_cast<double(&)[2]>(z)[1]; }
DualFwd& re(ComplexDual& z) { return z.re; }
DualFwd& im(ComplexDual& z) { return z.im; }

// A twiddle part as a constant of the number type. On active numbers it gets no
// tape node: it carries no input, so a leaf for it could never receive a
// sensitivity that anyone reads.
template <class T>
T twiddle(double value) {
    return T(value);
}

// w * z for the twiddle w = (1, +-0), on active numbers: the values of the two
// products and the sum or difference, one node each with the single parent that
// can carry a derivative (partial 1). The three-node chain it replaces passes the
// same adjoint on to that parent in one addition at the same point of the sweep;
// its other edge has partial +-0 and adds nothing.
DualFwd unit_twiddle_part(double value, const DualFwd& carried) {
    Tape& tape = this_thread_tape();
    if (!tape.recording()) return DualFwd(value);
    NodeBuilder node(tape);
    node.add_parent(carried.node(), 1.0);
    return DualFwd(value, tape.record(node));
}

template <class T, class C>
void transform(std::span<C> values, bool forward) {
    const std::size_t n = values.size();
    unsigned bits = 0;
    while ((std::size_t{1} << bits) < n) ++bits;
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t j = 0;
        for (unsigned b = 0; b < bits; ++b) j |= ((i >> b) & 1u) << (bits - 1 - b);
        if (i < j) std::swap(values[i], values[j]);
    }
    for (std::size_t m = 2; m <= n; m <<= 1) {
        const double theta = (forward ? -full_turn : full_turn) / static_cast<double>(m);
        for (std::size_t s = 0; s < n; s += m) {
            for (std::size_t k = 0; k < m / 2; ++k) {
                const double angle = static_cast<double>(k) * theta;
                const T cos_w = twiddle<T>(std::cos(angle));
                const T sin_w = twiddle<T>(std::sin(angle));
                C& lower = values[s + k];
                C& upper = values[s + k + m / 2];
                T t_re, t_im;
                if constexpr (std::is_same_v<T, DualFwd>) {
                    if (cos_w.v() == 1.0 && sin_w.v() == 0.0) {
                        const double c = cos_w.value(), sn = sin_w.value();
                        t_re = unit_twiddle_part(c * re(upper).value() - sn * im(upper).value(), re(upper));
                        t_im = unit_twiddle_part(c * im(upper).value() + sn * re(upper).value(), im(upper));
                    } else {
                        t_re = cos_w * re(upper) - sin_w * im(upper);
                        t_im = cos_w * im(upper) + sin_w * re(upper);
                    }
                } else {
                    t_re = cos_w * re(upper) - sin_w * im(upper);
                    t_im = cos_w * im(upper) + sin_w * re(upper);
                }
                const T u_re = re(lower);
                const T u_im = im(lower);
                re(lower) = u_re + t_re;
                im(lower) = u_im + t_im;
                re(upper) = u_re - t_re;
                im(upper) = u_im - t_im;
            }
        }
    }
}

}  // namespace

Result<void> fft_in_place(std::span<std::complex<double>> values, bool forward) {
    if (values.size() <= 1) return {};
    if (!is_power_of_two(values.size())) return CoreError::invalid_value("FFT length must be a power of two");
    transform<double>(values, forward);
    return {};
}

Result<void> fft_in_place_dual(std::span<ComplexDual> values, bool forward) {
    if (values.size() <= 1) return {};
    if (!is_power_of_two(values.size())) return CoreError::invalid_value("FFT length must be a power of two");
    transform<DualFwd>(values, forward);
    return {};
}

Result<void> ifft_in_place_dual(std::span<ComplexDual> values) {
    if (values.size() <= 1) return {};
    if (!is_power_of_two(values.size())) return CoreError::invalid_value("IFFT length must be a power of two");
    transform<DualFwd>(values, false);
    const DualFwd scale(1.0 / static_cast<double>(values.size()));
    for (ComplexDual& z : values) {
        z.re = z.re * scale;
        z.im = z.im * scale;
    }
    return {};
}

}  // namespace corvane
