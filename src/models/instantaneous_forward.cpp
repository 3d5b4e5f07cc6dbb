/*
 * Reads a forward rate off a curve as the log ratio of two nearby discount factors, divided by the
 * time between them.
 */
#include "models/instantaneous_forward.hpp"

#include <cmath>

namespace corvane {

namespace {
constexpr double half_width = 1e-4;
}

template <class N>
Result<N> instantaneous_forward_rate(const YieldTermStructure<N>& curve, double t) {
    using std::log;
    // At t = 0.00005 the window is [0.00005, 0.00025], so no time before t is asked of the curve.
    const double lower = t >= half_width ? t - half_width : t;
    const double upper = lower + 2.0 * half_width;
    const N p_lower = CORVANE_TRY(curve.discount_factor_from_time(lower));
    const N p_upper = CORVANE_TRY(curve.discount_factor_from_time(upper));
    return log(p_lower / p_upper) / N(upper - lower);
}

template Result<double> instantaneous_forward_rate<double>(const YieldTermStructure<double>&, double);
template Result<DualFwd> instantaneous_forward_rate<DualFwd>(const YieldTermStructure<DualFwd>&, double);

}  // namespace corvane
