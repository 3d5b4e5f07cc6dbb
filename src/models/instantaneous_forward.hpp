// The instantaneous forward rate f(0, t) = -d ln P(0, t) / dt of a curve, on the
// curve's own time axis: the one definition the short-rate models (Hull-White,
// LGM) fit their drift and their short rate to. The simple rate over [0, t] is
// the average of f over [0, t], not f(0, t): on a sloped curve the two differ by
// about half the slope times t.
#pragma once

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"
#include "rates/yieldtermstructure/yield_term_structure.hpp"

namespace corvane {

// A central difference of ln P over [t - h, t + h] with h = 1e-4 years (one-sided
// over [t, t + 2h] near 0): exact inside a segment of a log-linear curve, the mean
// of the two segments' forwards on a node. Curve errors pass through.
template <class N>
Result<N> instantaneous_forward_rate(const YieldTermStructure<N>& curve, double t);

}  // namespace corvane
