#include "math/interpolation/linear.hpp"

#include <cmath>
#include <type_traits>
#include <variant>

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
// Returns the segment, or the result itself when no interpolation is needed.
template <class T>
Result<std::variant<Segment, T>> locate(const T& x, std::span<const T> xs, std::span<const T> ys,
                                        bool enable_extrapolation, bool nan_is_outside) {
    if (xs.empty()) return CoreError::interpolation(no_knots_message);
    const std::size_t n = xs.size();
    const double q = value_of(x);
    const std::size_t base = last_knot_not_above(q, xs);
    const std::size_t k = q > value_of(xs[base]) ? base + 1 : base;
    if (!enable_extrapolation) {
        const bool inside = q >= value_of(xs[0]) && q <= value_of(xs[n - 1]);
        const bool outside = nan_is_outside ? !inside : (q < value_of(xs[0]) || q > value_of(xs[n - 1]));
        if (outside) return CoreError::interpolation(extrapolation_message);
    }
    if (n == 1) return std::variant<Segment, T>(std::in_place_index<1>, ys[0]);
    return std::variant<Segment, T>(std::in_place_index<0>, segment_of(k, n));
}

template <class T>
Result<T> linear_impl(const T& x, std::span<const T> xs, std::span<const T> ys, bool extrapolate) {
    auto located = CORVANE_TRY(locate(x, xs, ys, extrapolate, false));
    if (located.index() == 1) return std::get<1>(std::move(located));
    const Segment s = std::get<0>(located);
    if constexpr (std::is_same_v<T, double>) {
        return ys[s.anchor] + (ys[s.b] - ys[s.a]) * (x - xs[s.anchor]) / (xs[s.b] - xs[s.a]);
    } else {
        return record_linear_interp_expr(x, xs[s.anchor], ys[s.anchor], xs[s.other], ys[s.other]);
    }
}

template <class T>
Result<T> log_linear_impl(const T& x, std::span<const T> xs, std::span<const T> ys, bool extrapolate) {
    auto located = CORVANE_TRY(locate(x, xs, ys, extrapolate, true));
    if (located.index() == 1) return std::get<1>(std::move(located));
    const Segment s = std::get<0>(located);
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
