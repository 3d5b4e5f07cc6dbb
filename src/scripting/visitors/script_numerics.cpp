/*
 * Does the arithmetic on script values that needs care at the edges: comparison, the choice across
 * a band, rounding to bounds and positions, mean and standard deviation. The functions keep no
 * state. Those that return a DualFwd compute the value in doubles and record it with one slope per
 * operand, in operand order; script_band_choice may instead return an operand itself.
 */
#include "scripting/visitors/script_numerics.hpp"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "ad/composites.hpp"
#include "core/errors/internal_fault.hpp"
#include "core/text/float_text.hpp"

namespace corvane {
namespace {

constexpr double equality_tolerance = 2.220446049250313e-16;  // 2^-52
// Powers of two serve as limits because they are exact doubles, while the largest 64-bit integers
// are not.
constexpr double two_to_63 = 9223372036854775808.0;
constexpr double two_to_64 = 18446744073709551616.0;

// The power of two that brings the largest finite magnitude among `values` into
// [1/2, 1): its exponent, 0 when there is nothing to scale (all zero, or an
// infinity or a NaN among them, which the sums then carry as they are).
int scale_exponent(std::span<const DualFwd> values) {
    double largest = 0.0;
    for (const DualFwd& x : values) {
        if (!std::isfinite(x.v())) return 0;
        largest = std::fmax(largest, std::fabs(x.v()));
    }
    if (largest == 0.0) return 0;
    // For 3 and 5 the largest is 5 = 0.625 * 2^3, so the exponent is 3 and the scaled values are
    // 0.375 and 0.625.
    int exponent = 0;
    (void)std::frexp(largest, &exponent);
    return exponent;
}

// The mean of the values scaled by 2^-exponent.
double scaled_mean(std::span<const DualFwd> values, int exponent) {
    double sum = 0.0;
    // Scaled finite terms stay below 1 in magnitude, so two values of 1e308 have a finite mean
    // although their plain sum overflows.
    for (const DualFwd& x : values) sum += std::ldexp(x.v(), -exponent);
    return sum / static_cast<double>(values.size());
}

}  // namespace

// The exact test comes first for infinities: the difference of two equal ones is NaN and would
// fail the tolerance test.
bool script_numbers_equal(double a, double b) { return a == b || std::fabs(a - b) < equality_tolerance; }

bool script_compare(NodeKind kind, double left, double right) {
    // A NaN makes every comparison false, NotEqual included.
    if (std::isnan(left) || std::isnan(right)) return false;
    switch (kind) {
        case NodeKind::Equal: return script_numbers_equal(left, right);
        case NodeKind::NotEqual: return !script_numbers_equal(left, right);
        case NodeKind::Superior: return left > right;
        case NodeKind::SuperiorOrEqual: return left >= right;
        case NodeKind::Inferior: return left < right;
        case NodeKind::InferiorOrEqual: return left <= right;
        default: raise_internal_fault("a comparison of an unknown kind");
    }
}

Result<DualFwd> script_band_choice(const DualFwd& x, const DualFwd& a, const DualFwd& b, const DualFwd& w) {
    const std::array<DualFwd, 4> operands{x, a, b, w};
    for (const DualFwd& operand : operands)
        if (std::isnan(operand.v())) return operand;
    const double width = w.v();
    if (width < 0.0) {
        return CoreError::evaluation("fif takes a band width of 0 or more, found " + plain_float(width));
    }
    const double position = x.v();
    const double half = width / 2.0;
    // At x = 0 with no band neither side wins: the result is the average, with slope one half to
    // each side. For any other x a zero width falls through to the hard choice below.
    if (position == 0.0 && width == 0.0) {
        const std::array<double, 4> partials{0.0, 0.5, 0.5, 0.0};
        return record_with_partials(a.v() * 0.5 + b.v() * 0.5, operands, partials);
    }
    if (position >= half) return a;
    if (position <= -half) return b;
    // Inside the band, 0 < width. Each weight is taken from x on its own side, so
    // that mirroring x and swapping a and b swaps the weights exactly.
    const double ratio = position / width;
    // With x = 1, w = 4, a = 10 and b = 20 the ratio is 0.25, the weights are 0.75 and 0.25, and
    // the result is 12.5; the slope in x is -10 / 4 = -2.5.
    const double weight_a = 0.5 + ratio;
    const double weight_b = 0.5 - ratio;
    // Rounding can bring a weight to exactly 0 inside the band. Returning the other side avoids 0
    // times infinity, which is NaN.
    if (weight_a == 0.0) return b;
    if (weight_b == 0.0) return a;
    const double spread = a.v() - b.v();
    const std::array<double, 4> partials{spread / width, weight_a, weight_b, -spread * ratio / width};
    return record_with_partials(a.v() * weight_a + b.v() * weight_b, operands, partials);
}

Result<std::int64_t> script_range_bound(double value) {
    const double whole = std::round(value);
    if (std::isnan(whole)) return std::int64_t{0};
    // The limits are not symmetric: -2^63 fits a signed 64-bit integer, 2^63 does not.
    if (whole < -two_to_63 || whole >= two_to_63) {
        return CoreError::evaluation("range bound " + debug_float(value) +
                                     " lies beyond the whole numbers a 64-bit count holds");
    }
    return static_cast<std::int64_t>(whole);
}

std::optional<std::uint64_t> script_array_position(double value) {
    const double whole = std::round(value);
    // Negatives and NaN give position 0, and 2.5 gives 3. A value too large for the type gives no
    // position instead of a saturated one.
    if (!(whole > 0.0)) return std::uint64_t{0};
    if (whole >= two_to_64) return std::nullopt;
    return static_cast<std::uint64_t>(whole);
}

DualFwd script_mean(std::span<const DualFwd> values) {
    CORVANE_ASSERT(!values.empty(), "mean of no values");
    const int exponent = scale_exponent(values);
    const double n = static_cast<double>(values.size());
    const std::vector<double> partials(values.size(), 1.0 / n);
    // The scale is undone on the value alone; the slopes 1/n do not depend on it.
    return record_with_partials(std::ldexp(scaled_mean(values, exponent), exponent), values, partials);
}

DualFwd script_standard_deviation(std::span<const DualFwd> values) {
    CORVANE_ASSERT(!values.empty(), "standard deviation of no values");
    const int exponent = scale_exponent(values);
    const double n = static_cast<double>(values.size());
    const double mean = scaled_mean(values, exponent);
    double squares = 0.0;
    for (const DualFwd& x : values) {
        const double deviation = std::ldexp(x.v(), -exponent) - mean;
        squares += deviation * deviation;
    }
    // For 2 and 4 the exponent is 3, the scaled values are 0.25 and 0.5, their mean 0.375 and the
    // root 0.125, which scales back to 1. The slopes are then -0.5 and 0.5.
    const double deviation_scaled = std::sqrt(squares / n);
    // d std / d x_i = (x_i - mean) / (n std), scale-free; 0 for equal values, where
    // the deviation has no slope.
    std::vector<double> partials(values.size(), 0.0);
    if (deviation_scaled > 0.0) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            partials[i] = (std::ldexp(values[i].v(), -exponent) - mean) / (n * deviation_scaled);
        }
    }
    return record_with_partials(std::ldexp(deviation_scaled, exponent), values, partials);
}

}  // namespace corvane
