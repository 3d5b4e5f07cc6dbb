// Lifts a floating-rate coupon held on plain numbers onto active numbers, so that
// a cashflow list built on plain numbers can be valued with sensitivities.
#pragma once

#include "ad/forward.hpp"
#include "instruments/cashflows/floating_rate_coupon.hpp"

namespace corvane {

// The same coupon on active numbers. The spread becomes a new tape input, then the
// cached fixing, when the source has one, a second (fresh leaves while the calling
// thread's tape records, constants otherwise); values are carried over exactly.
// The notional stays plain, the overnight conventions are copied whole, and the
// day counter is the one the constructor takes from the market index. Never fails.
FloatingRateCoupon<DualFwd> to_active(FloatingRateCoupon<double> coupon);

}  // namespace corvane
