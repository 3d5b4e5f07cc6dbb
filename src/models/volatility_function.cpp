/*
 * Finds a piecewise-constant volatility by a linear scan that stops at the first node past t,
 * which relies on ascending node times.
 */
#include "models/volatility_function.hpp"

#include "foundation/errors/internal_fault.hpp"

namespace corvane {

double PiecewiseConstantVolatility::value(double t) const {
    CORVANE_ASSERT(!nodes.empty(), "piecewise-constant volatility without nodes");
    double v = nodes.front().second;
    for (const auto& [time, value] : nodes) {
        if (time > t) break;
        v = value;
    }
    return v;
}

}  // namespace corvane
