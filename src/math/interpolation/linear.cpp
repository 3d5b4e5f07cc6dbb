#include "math/interpolation/linear.hpp"

#include <cmath>
#include <type_traits>

#include "ad/composites.hpp"
#include "math/interpolation/knot_search.hpp"
#include "math/interpolation/loglinear.hpp"

namespace corvane {

namespace {

using namespace interpolation_detail;

// The segment (a, b) of a query and the knot it is anchored at.
struct Segment {
    std::size_t a;
    std::size_t b;
    std::size_t anchor;
    std::size_t other;
};

Segment segment_of(std::size_t k, std::size_t n) {
    if (k == 0) return {0, 1, 0, 1};
    if (k == n) return {n - 2, n - 1, n - 1, n - 2};
    return {k - 1, k, k - 1, k};
}

// Steps shared by both kernels: the checks, the one-knot case and the segment.
struct Located {
    const char* error = nullptr;  // failure text, if any
    bool single_knot = false;     // the result is ys[0] itself
    Segment segment{};
};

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

template <class T>
Result<T> linear_impl(const T& x, std::span<const T> xs, std::span<const T> ys, bool extrapolate) {
    const Located located = locate(x, xs, extrapolate, false);
    if (located.error != nullptr) return CoreError::interpolation(located.error);
    if (located.single_knot) return ys[0];
    const Segment s = located.segment;
    if constexpr (std::is_same_v<T, double>) {
        return ys[s.anchor] + (ys[s.b] - ys[s.a]) * (x - xs[s.anchor]) / (xs[s.b] - xs[s.a]);
    } else {
        return record_linear_interp_expr(x, xs[s.anchor], ys[s.anchor], xs[s.other], ys[s.other]);
    }
}

template <class T>
Result<T> log_linear_impl(const T& x, std::span<const T> xs, std::span<const T> ys, bool extrapolate) {
    const Located located = locate(x, xs, extrapolate, true);
    if (located.error != nullptr) return CoreError::interpolation(located.error);
    if (located.single_knot) return ys[0];
    const Segment s = located.segment;
    if constexpr (std::is_same_v<T, double>) {
        const double w = (x - xs[s.anchor]) / (xs[s.b] - xs[s.a]);
        return ys[s.anchor] * std::pow(ys[s.b] / ys[s.a], w);
    } else {
        return record_log_linear_expr(x, xs[s.anchor], ys[s.anchor], xs[s.other], ys[s.other]);
    }
}

}  // namespace

Result<double> linear_interpolate(double x, std::span<const double> xs, std::span<const double> ys,
                                  bool enable_extrapolation) {
    return linear_impl<double>(x, xs, ys, enable_extrapolation);
}

Result<DualFwd> linear_interpolate(const DualFwd& x, std::span<const DualFwd> xs,
                                   std::span<const DualFwd> ys, bool enable_extrapolation) {
    return linear_impl<DualFwd>(x, xs, ys, enable_extrapolation);
}

Result<double> log_linear_interpolate(double x, std::span<const double> xs, std::span<const double> ys,
                                      bool enable_extrapolation) {
    return log_linear_impl<double>(x, xs, ys, enable_extrapolation);
}

Result<DualFwd> log_linear_interpolate(const DualFwd& x, std::span<const DualFwd> xs,
                                       std::span<const DualFwd> ys, bool enable_extrapolation) {
    return log_linear_impl<DualFwd>(x, xs, ys, enable_extrapolation);
}

}  // namespace corvane
