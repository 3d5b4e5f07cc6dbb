/*
 * Narrows a bracket by moving whichever end has the sign of the midpoint. The two ends keep
 * opposite signs throughout, so only the value at the lower end has to be carried along.
 */
#include "rates/bootstrapping/bisect.hpp"

#include <cmath>
#include <numeric>
#include <string>

#include "foundation/text/float_text.hpp"

namespace corvane {

namespace {

// A NaN still has a sign bit, so it would pick a half at random if it got through. Infinities
// pass, as their sign is meaningful.
Result<double> evaluate(const BisectionObjective& objective, double x) {
    const double value = CORVANE_TRY(objective(x));
    if (std::isnan(value)) return CoreError::solver("Bisection objective is not a number at " + message_float(x));
    return value;
}

}  // namespace

Result<BisectionResult> bisect(const BisectionObjective& objective, double lower, double upper, double tolerance,
                               int max_iterations) {
    double a = lower;
    double b = upper;
    const double fa_raw = CORVANE_TRY(objective(a));
    const double fb = CORVANE_TRY(objective(b));
    // A NaN end brackets nothing: refusing it here keeps the loop from halving
    // towards one end and reporting an arbitrary point.
    if (std::isnan(fa_raw) || std::isnan(fb) || std::signbit(fa_raw) == std::signbit(fb)) {
        return CoreError::solver("Bisection requires a sign change over the bracket.");
    }
    double fa = fa_raw;
    for (int i = 0; i < max_iterations; ++i) {
        const double m = std::midpoint(a, b);
        const double fm = CORVANE_TRY(evaluate(objective, m));
        // Tolerance bounds the objective's value, not the bracket's width.
        if (std::abs(fm) < tolerance) return BisectionResult{m, fm, true};
        // For x - 1 on [0, 4], the midpoint 2 gives 1 against -1, so b becomes 2; the next
        // midpoint, 1, gives 0.
        if (std::signbit(fm) == std::signbit(fa)) {
            a = m;
            fa = fm;
        } else {
            b = m;
        }
    }
    // With max_iterations at 0 this is the midpoint of the original bracket.
    const double m = std::midpoint(a, b);
    const double fm = CORVANE_TRY(evaluate(objective, m));
    return BisectionResult{m, fm, false};
}

}  // namespace corvane
