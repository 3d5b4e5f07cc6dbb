// The halving search shared by the one-dimensional kernels and their error texts.
#pragma once

#include <cstddef>
#include <span>

#include "ad/forward.hpp"

namespace corvane::interpolation_detail {

inline constexpr const char* no_knots_message = "Interpolation data must contain at least one x value.";
inline constexpr const char* extrapolation_message =
    "Extrapolation is not enabled, and the provided value is outside the range.";

// The largest index whose knot is not greater than q (0 below the first knot; the
// last index for a NaN query, which compares unordered). Branch-free halving.
template <class T>
std::size_t last_knot_not_above(double q, std::span<const T> xs) {
    std::size_t size = xs.size();
    std::size_t base = 0;
    while (size > 1) {
        const std::size_t half = size / 2;
        const std::size_t mid = base + half;
        base = (q < value_of(xs[mid])) ? base : mid;
        size -= half;
    }
    return base;
}

}  // namespace corvane::interpolation_detail
