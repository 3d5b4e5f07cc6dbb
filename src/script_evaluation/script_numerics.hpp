// The numeric rules of the script built-ins that both evaluators share: equality
// of numbers, the band choice of `fif`, the whole numbers that `range` bounds and
// array positions stand for, and the mean and standard deviation of an array.
// Each rule gives one meaning to infinities: equal infinities are equal, an
// operand outside a band is returned whole, and a double that no 64-bit count
// holds is refused naming it rather than cast.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"
#include "script_evaluation/script_value.hpp"
#include "scripting/nodes/node.hpp"

namespace corvane {

// a == b within 2^-52, equal infinities included; false when either is NaN.
bool script_numbers_equal(double a, double b);
// `left kind right` for a comparison kind, in floating point with the equality
// above; false when either is NaN, `!=` included.
bool script_compare(NodeKind kind, double left, double right);

// fif(x, a, b, w): b for x <= -w/2, a for x >= w/2, a*s + b*(1 - s) in between with
// s = 1/2 + x/w (each weight computed on its own, so that fif(x, a, b, w) equals
// fif(-x, b, a, w) to the bit). A width of 0 is a step with (a + b)/2 at x = 0, an
// infinite width gives (a + b)/2 for every finite x. A NaN operand is the result;
// a negative width is refused.
Result<DualFwd> script_band_choice(const DualFwd& x, const DualFwd& a, const DualFwd& b, const DualFwd& w);

// A range bound as a whole number: nearest, halves away from zero, NaN as 0; a bound
// beyond the 64-bit whole numbers (an infinity, 1e300) is refused naming it.
Result<std::int64_t> script_range_bound(double value);

// The element an array position reads: nearest whole number, halves away from
// zero, a negative or NaN position reading element 0; none for a position beyond
// any 64-bit count (then out of bounds for every array).
std::optional<std::uint64_t> script_array_position(double value);

// Mean and population standard deviation of the numbers among `values` (other
// elements are passed over), each one tape node over those numbers; none when
// there is no number. Computed on values scaled by a power of two, so that neither
// overflows on finite data and both equal the unscaled sums to the bit wherever
// those neither overflow nor underflow. Neither allocates: the numbers are read
// in place and the node is built as they are read (one of more than
// NodeBuilder::inline_capacity recorded parents spills, as every wide node does).
std::optional<DualFwd> script_mean(std::span<const ScriptValue> values);
std::optional<DualFwd> script_standard_deviation(std::span<const ScriptValue> values);

}  // namespace corvane
