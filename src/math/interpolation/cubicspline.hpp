// Natural cubic spline through the knots (zero curvature at both ends), rebuilt on
// every call from the knots and values and evaluated at one query. On active
// numbers every step of the construction is a recorded operation, so a sweep
// differentiates the whole spline with respect to query, knots and values.
#pragma once

#include <span>

#include "ad/forward.hpp"
#include "core/errors/result.hpp"

namespace corvane {

Result<double> cubic_spline_interpolate(double x, std::span<const double> xs,
                                        std::span<const double> ys, bool enable_extrapolation);
Result<DualFwd> cubic_spline_interpolate(const DualFwd& x, std::span<const DualFwd> xs,
                                         std::span<const DualFwd> ys, bool enable_extrapolation);

inline Result<DualFwd> cubic_spline_interpolate_dual(const DualFwd& x, std::span<const DualFwd> xs,
                                                     std::span<const DualFwd> ys,
                                                     bool enable_extrapolation) {
    return cubic_spline_interpolate(x, xs, ys, enable_extrapolation);
}

}  // namespace corvane
