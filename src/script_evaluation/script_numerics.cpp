#include "script_evaluation/script_numerics.hpp"

#include <array>
#include <cmath>
#include <string>

#include "ad/composites.hpp"
#include "foundation/errors/internal_fault.hpp"
#include "foundation/text/float_text.hpp"

namespace corvane {
namespace {

constexpr double equality_tolerance = 2.220446049250313e-16;  // 2^-52
constexpr double two_to_63 = 9223372036854775808.0;
constexpr double two_to_64 = 18446744073709551616.0;

// Calls `f` with each number among `values`, in order; other elements are passed over.
template <class F>
void for_each_number(std::span<const ScriptValue> values, F&& f) {
    for (const ScriptValue& value : values) {
        if (const DualFwd* x = value.as_number()) f(*x);
    }
}

// The numbers among `values`.
std::size_t number_count(std::span<const ScriptValue> values) {
    std::size_t count = 0;
    for_each_number(values, [&](const DualFwd&) { ++count; });
    return count;
}

// The power of two that brings the largest finite magnitude among the numbers into
// [1/2, 1): its exponent, 0 when there is nothing to scale (all zero, or an
// infinity or a NaN among them, which the sums then carry as they are).
int scale_exponent(std::span<const ScriptValue> values) {
    double largest = 0.0;
    bool finite = true;
    for_each_number(values, [&](const DualFwd& x) {
        finite = finite && std::isfinite(x.v());
        largest = std::fmax(largest, std::fabs(x.v()));
    });
    if (!finite || largest == 0.0) return 0;
    int exponent = 0;
    (void)std::frexp(largest, &exponent);
    return exponent;
}

// The mean of the `count` numbers scaled by 2^-exponent.
double scaled_mean(std::span<const ScriptValue> values, std::size_t count, int exponent) {
    double sum = 0.0;
    for_each_number(values, [&](const DualFwd& x) { sum += std::ldexp(x.v(), -exponent); });
    return sum / static_cast<double>(count);
}

// One tape node of value `value` over the numbers among `values`, the partial of
// each given by `partial(x)`; a partial of 0 adds no parent. Built as the numbers
// are read, so that nothing is allocated for up to NodeBuilder::inline_capacity
// parents. Over constants alone the value is a constant: there is nothing to record.
template <class Partial>
DualFwd record_over_numbers(double value, std::span<const ScriptValue> values, Partial&& partial) {
    bool linked = false;
    for_each_number(values, [&](const DualFwd& x) { linked = linked || x.has_node(); });
    if (!linked) return DualFwd(value);
    NodeBuilder node(this_thread_tape());
    for_each_number(values, [&](const DualFwd& x) {
        const double p = partial(x);
        if (p != 0.0) node.add_parent(x.node(), p);
    });
    return DualFwd(value, record_tape_node(node));
}

}  // namespace

bool script_numbers_equal(double a, double b) { return a == b || std::fabs(a - b) < equality_tolerance; }

bool script_compare(NodeKind kind, double left, double right) {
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
        return CoreError::evaluation("fif takes a band width of 0 or more, found " + message_float(width));
    }
    const double position = x.v();
    const double half = width / 2.0;
    if (position == 0.0 && width == 0.0) {
        const std::array<double, 4> partials{0.0, 0.5, 0.5, 0.0};
        return record_with_partials(a.v() * 0.5 + b.v() * 0.5, operands, partials);
    }
    if (position >= half) return a;
    if (position <= -half) return b;
    // Inside the band, 0 < width. Each weight is taken from x on its own side, so
    // that mirroring x and swapping a and b swaps the weights exactly.
    const double ratio = position / width;
    const double weight_a = 0.5 + ratio;
    const double weight_b = 0.5 - ratio;
    if (weight_a == 0.0) return b;
    if (weight_b == 0.0) return a;
    const double spread = a.v() - b.v();
    const std::array<double, 4> partials{spread / width, weight_a, weight_b, -spread * ratio / width};
    return record_with_partials(a.v() * weight_a + b.v() * weight_b, operands, partials);
}

Result<std::int64_t> script_range_bound(double value) {
    const double whole = std::round(value);
    if (std::isnan(whole)) return std::int64_t{0};
    if (whole < -two_to_63 || whole >= two_to_63) {
        return CoreError::evaluation("range bound " + message_float(value) +
                                     " lies beyond the whole numbers a 64-bit count holds");
    }
    return static_cast<std::int64_t>(whole);
}

std::optional<std::uint64_t> script_array_position(double value) {
    const double whole = std::round(value);
    if (!(whole > 0.0)) return std::uint64_t{0};
    if (whole >= two_to_64) return std::nullopt;
    return static_cast<std::uint64_t>(whole);
}

std::optional<DualFwd> script_mean(std::span<const ScriptValue> values) {
    const std::size_t count = number_count(values);
    if (count == 0) return std::nullopt;
    const int exponent = scale_exponent(values);
    const double slope = 1.0 / static_cast<double>(count);
    const double mean = std::ldexp(scaled_mean(values, count, exponent), exponent);
    return record_over_numbers(mean, values, [&](const DualFwd&) { return slope; });
}

std::optional<DualFwd> script_standard_deviation(std::span<const ScriptValue> values) {
    const std::size_t count = number_count(values);
    if (count == 0) return std::nullopt;
    const int exponent = scale_exponent(values);
    const double n = static_cast<double>(count);
    const double mean = scaled_mean(values, count, exponent);
    double squares = 0.0;
    for_each_number(values, [&](const DualFwd& x) {
        const double deviation = std::ldexp(x.v(), -exponent) - mean;
        squares += deviation * deviation;
    });
    const double deviation_scaled = std::sqrt(squares / n);
    // d std / d x_i = (x_i - mean) / (n std), scale-free; 0 for equal values, where
    // the deviation has no slope.
    const auto slope = [&](const DualFwd& x) {
        return deviation_scaled > 0.0 ? (std::ldexp(x.v(), -exponent) - mean) / (n * deviation_scaled) : 0.0;
    };
    return record_over_numbers(std::ldexp(deviation_scaled, exponent), values, slope);
}

}  // namespace corvane
