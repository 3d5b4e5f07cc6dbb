// The knot search, segment choice and error texts shared by the one-dimensional
// kernels.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The segment (a, b) of a query and the knot it is anchored at.
struct Segment {
    std::size_t a;
    std::size_t b;
    std::size_t anchor;
    std::size_t other;
};

inline Segment segment_of(std::size_t k, std::size_t n) {
    if (k == 0) return {0, 1, 0, 1};
    if (k == n) return {n - 2, n - 1, n - 1, n - 2};
    return {k - 1, k, k - 1, k};
}

// Outcome of the checks: a failure, the one-knot case, or the segment to use.
struct Located {
    const char* error = nullptr;  // failure text, if any
    bool single_knot = false;     // the result is ys[0] itself
    Segment segment{};
};

// The checks, the one-knot case and the segment of the linear and log-linear
// kernels; the log-linear kernel counts a NaN query as outside the knots.
template <class T>
Located locate(const T& x, std::span<const T> xs, bool enable_extrapolation, bool nan_is_outside) {
    if (xs.empty()) return {no_knots_message};
    const std::size_t n = xs.size();
    const double q = value_of(x);
    const std::size_t base = last_knot_not_above(q, xs);
    const std::size_t k = q > value_of(xs[base]) ? base + 1 : base;
    if (!enable_extrapolation) {
        const double first = value_of(xs[0]), last = value_of(xs[n - 1]);
        const bool outside = nan_is_outside ? !(q >= first && q <= last) : (q < first || q > last);
        if (outside) return {extrapolation_message};
    }
    if (n == 1) return {nullptr, true};
    return {nullptr, false, segment_of(k, n)};
}

}  // namespace corvane::interpolation_detail
