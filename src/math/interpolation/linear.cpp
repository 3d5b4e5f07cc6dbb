/*
 * Evaluates the straight line through the two knots that locate picks for a query, on plain or
 * active numbers. Both public overloads run through one template: a failed check becomes an
 * interpolation error, a single knot answers with its own value, and otherwise the segment is
 * evaluated.
 */
#include "math/interpolation/linear.hpp"

#include <type_traits>

#include "ad/composites.hpp"
#include "math/interpolation/knot_search.hpp"

namespace corvane {

double linear_on_segment(double x, const interpolation_detail::Segment& s, std::span<const double> xs,
                         std::span<const double> ys) {
    // Past the last knot the anchor is the right end: knots 0, 1, 3 with values 0, 10, 30 and x =
    // 4 give 30 + 20 * 1 / 2 = 40.
    return ys[s.anchor] + (ys[s.b] - ys[s.a]) * (x - xs[s.anchor]) / (xs[s.b] - xs[s.a]);
}

namespace {

using namespace interpolation_detail;

template <class T>
Result<T> linear_impl(const T& x, std::span<const T> xs, std::span<const T> ys, bool extrapolate) {
    const Located located = locate(x, xs, extrapolate, false);
    if (located.error != nullptr) return CoreError::interpolation(located.error);
    if (located.single_knot) return ys[0];
    const Segment s = located.segment;
    if constexpr (std::is_same_v<T, double>) {
        return linear_on_segment(x, s, xs, ys);
    } else {
        return record_linear_interp_expr(x, xs[s.anchor], ys[s.anchor], xs[s.other], ys[s.other]);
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

}  // namespace corvane
