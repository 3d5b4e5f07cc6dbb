// The cumulative standard normal distribution N(x) by Hart's double-precision
// rational approximation with its continued-fraction tail, on plain and active
// numbers. On active numbers every step is a recorded operation, so the
// partials are those of the approximation formula itself.
#pragma once

#include "ad/forward.hpp"

namespace corvane {

double normal_cdf(double x);
DualFwd normal_cdf(const DualFwd& x);

}  // namespace corvane
