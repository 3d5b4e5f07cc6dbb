// Log-linear interpolation: linear in the logarithm of the (positive) values, the
// scheme of discount factors. Same search, segments and messages as the linear
// kernel; a NaN query fails the range check when extrapolation is disabled. The
// active form records one tape node.
#pragma once

#include <span>

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"
#include "math/interpolation/knot_search.hpp"

namespace corvane {

// The kernel on a segment that interpolation_detail::locate chose for x: what
// log_linear_interpolate returns there, for callers that keep the segment.
double log_linear_on_segment(double x, const interpolation_detail::Segment& s, std::span<const double> xs,
                             std::span<const double> ys);

Result<double> log_linear_interpolate(double x, std::span<const double> xs, std::span<const double> ys,
                                      bool enable_extrapolation);
Result<DualFwd> log_linear_interpolate(const DualFwd& x, std::span<const DualFwd> xs,
                                       std::span<const DualFwd> ys, bool enable_extrapolation);

inline Result<DualFwd> log_linear_interpolate_dual(const DualFwd& x, std::span<const DualFwd> xs,
                                                   std::span<const DualFwd> ys,
                                                   bool enable_extrapolation) {
    return log_linear_interpolate(x, xs, ys, enable_extrapolation);
}

}  // namespace corvane
