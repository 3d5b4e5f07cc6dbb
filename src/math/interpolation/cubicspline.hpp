// Natural cubic spline through the knots (zero curvature at both ends), rebuilt on
// every call from the knots and values and evaluated at one query. On active
// numbers every step of the construction is a recorded operation, so a sweep
// differentiates the whole spline with respect to query, knots and values.
//
// Holders of fixed knots and values (curves) may solve the second derivatives once
// (`cubic_spline_moments`) and evaluate from them (`cubic_spline_interpolate_solved`):
// the same checks, the same operations and so the same bits as a full call. The
// active form uses them only while the tape is not recording, when its results are
// constants; while recording it solves afresh, so that every read records its own
// construction as before.
#pragma once

#include <span>
#include <vector>

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"

namespace corvane {

Result<double> cubic_spline_interpolate(double x, std::span<const double> xs,
                                        std::span<const double> ys, bool enable_extrapolation);
Result<DualFwd> cubic_spline_interpolate(const DualFwd& x, std::span<const DualFwd> xs,
                                         std::span<const DualFwd> ys, bool enable_extrapolation);

// The second derivatives at the knots, zero at both ends; empty for fewer than
// three knots or values of another length. The same arithmetic as the active
// construction on the values alone.
std::vector<double> cubic_spline_moments(std::span<const double> xs, std::span<const double> ys);

// The spline at x from moments solved beforehand for these very knots and values.
// Moments of another length (and, on active numbers, a recording tape) fall back to
// the full construction.
Result<double> cubic_spline_interpolate_solved(double x, std::span<const double> xs, std::span<const double> ys,
                                               std::span<const double> moments, bool enable_extrapolation);
Result<DualFwd> cubic_spline_interpolate_solved(const DualFwd& x, std::span<const DualFwd> xs,
                                                std::span<const DualFwd> ys, std::span<const double> moments,
                                                bool enable_extrapolation);

inline Result<DualFwd> cubic_spline_interpolate_dual(const DualFwd& x, std::span<const DualFwd> xs,
                                                     std::span<const DualFwd> ys,
                                                     bool enable_extrapolation) {
    return cubic_spline_interpolate(x, xs, ys, enable_extrapolation);
}

}  // namespace corvane
