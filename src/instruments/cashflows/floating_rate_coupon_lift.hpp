// Lifts a floating-rate coupon held on plain numbers onto active numbers, so that
// a cashflow list built on plain numbers can be valued with sensitivities.
#pragma once

#include "ad/forward.hpp"
#include "instruments/cashflows/floating_rate_coupon.hpp"

namespace corvane {

// The same coupon on active numbers. The spread and the cached fixing, when the
// source has one, are constants: nothing reads a derivative with respect to them,
// so the lift records no tape node; values are carried over exactly. The notional
// stays plain, the overnight conventions are copied whole, and the
// day counter is the one the constructor takes from the market index. Never fails.
FloatingRateCoupon<DualFwd> to_active(FloatingRateCoupon<double> coupon);

}  // namespace corvane
