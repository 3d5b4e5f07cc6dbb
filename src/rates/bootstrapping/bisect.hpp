// Bracketed bisection: halves [lower, upper] around a sign change of an objective
// that may fail. Used by the credit strip (one hazard rate per CDS pillar) and by
// the volatility calibration of the short-rate models.
#pragma once

#include <functional>

#include "foundation/errors/result.hpp"

namespace corvane {

struct BisectionResult {
    double root = 0.0;
    double value = 0.0;  // the objective at `root`
    bool converged = false;
};

using BisectionObjective = std::function<Result<double>(double)>;

// Evaluates f(lower), then f(upper); fails with Solver "Bisection requires a sign
// change over the bracket." when both carry the same sign (zero counts as
// positive, negative zero as negative) or when either is NaN. Then up to
// max_iterations midpoints: returns the first whose |f| < tolerance as converged;
// otherwise the final midpoint of the bracket with its value, not converged. An
// objective that turns NaN inside the bracket fails with Solver "Bisection
// objective is not a number at <x>" rather than converging on garbage. Errors of
// the objective are returned unchanged.
Result<BisectionResult> bisect(const BisectionObjective& objective, double lower, double upper, double tolerance,
                               int max_iterations);

}  // namespace corvane
