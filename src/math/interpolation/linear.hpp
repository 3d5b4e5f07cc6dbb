// Linear interpolation between knots, on plain and active numbers. The knots are
// strictly increasing (not checked); a query outside them continues the end segment
// when extrapolation is enabled and fails otherwise. The active form records one
// tape node over the query, the segment's knots and its values.
#pragma once

#include <span>

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"
#include "math/interpolation/knot_search.hpp"

namespace corvane {

// The kernel on a segment that interpolation_detail::locate chose for x: what
// linear_interpolate returns there, for callers that keep the segment.
double linear_on_segment(double x, const interpolation_detail::Segment& s, std::span<const double> xs,
                         std::span<const double> ys);

Result<double> linear_interpolate(double x, std::span<const double> xs, std::span<const double> ys,
                                  bool enable_extrapolation);
Result<DualFwd> linear_interpolate(const DualFwd& x, std::span<const DualFwd> xs,
                                   std::span<const DualFwd> ys, bool enable_extrapolation);

inline Result<DualFwd> linear_interpolate_dual(const DualFwd& x, std::span<const DualFwd> xs,
                                               std::span<const DualFwd> ys, bool enable_extrapolation) {
    return linear_interpolate(x, xs, ys, enable_extrapolation);
}

}  // namespace corvane
