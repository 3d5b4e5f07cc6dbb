// The interpolation kernel of a curve, chosen by its Interpolator, on plain or
// active numbers; the discount-factor reading of a curve, which holds the last
// segment's forward rate beyond the last pillar; and the check that a curve's
// discount factors are positive between its pillars.
#pragma once

#include <span>

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"
#include "math/interpolation/interpolator.hpp"

namespace corvane {

Result<double> interpolate(Interpolator interpolator, double x, std::span<const double> xs,
                           std::span<const double> ys, bool enable_extrapolation);
Result<DualFwd> interpolate(Interpolator interpolator, const DualFwd& x, std::span<const DualFwd> xs,
                            std::span<const DualFwd> ys, bool enable_extrapolation);

// Whether a discount-factor look-up at t lies beyond the last of at least two
// pillars with extrapolation on: there every curve continues with the forward
// rate of its last segment, ln(ys[n-2] / ys[n-1]) / (xs[n-1] - xs[n-2]), held
// flat (`extend_last_forward`), whatever its interpolator, so that no polynomial
// is continued beyond the data.
inline bool beyond_last_pillar(double t, std::size_t knots, double last_knot, bool enable_extrapolation) {
    return enable_extrapolation && knots >= 2 && t > last_knot;
}
// ys[n-1] * (ys[n-1] / ys[n-2]) ^ ((t - xs[n-1]) / (xs[n-1] - xs[n-2])): the
// log-linear continuation of the last two pillars (one node on active numbers).
Result<double> extend_last_forward(double t, std::span<const double> xs, std::span<const double> ys);
Result<DualFwd> extend_last_forward(const DualFwd& t, std::span<const DualFwd> xs, std::span<const DualFwd> ys);

// The discount factor at time t of a curve with pillar times xs and discount
// factors ys: the interpolator's kernel up to the last pillar, the last segment's
// forward rate beyond it.
Result<double> interpolate_discount_factor(Interpolator interpolator, double t, std::span<const double> xs,
                                           std::span<const double> ys, bool enable_extrapolation);
Result<DualFwd> interpolate_discount_factor(Interpolator interpolator, const DualFwd& t,
                                            std::span<const DualFwd> xs, std::span<const DualFwd> ys,
                                            bool enable_extrapolation);

// Whether every discount factor the curve reads between its pillars (and at them)
// is finite and positive: the pillar values themselves for linear and log-linear
// curves, the minimum of each spline segment for cubic-spline curves.
bool positive_between_pillars(Interpolator interpolator, std::span<const double> xs, std::span<const double> ys);

}  // namespace corvane
