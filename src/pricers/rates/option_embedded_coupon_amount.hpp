// The amount of an option-embedded coupon over a period: its payoff evaluated at
// the fixing a pricer stored in it, plus its spread, times the year fraction of the
// period under its index's day counter and its notional. It never forecasts: a
// coupon without a stored fixing has no amount.
#pragma once

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"
#include "instruments/cashflows/cashflow.hpp"
#include "time/date.hpp"

namespace corvane {

// NotFound "Fixing not set" first; the index's InvalidValue "Index is not rate
// index"; the payoff's errors unchanged.
Result<DualFwd> option_embedded_coupon_amount(const OptionEmbeddedCoupon<DualFwd>& coupon, Date start, Date end);

}  // namespace corvane
