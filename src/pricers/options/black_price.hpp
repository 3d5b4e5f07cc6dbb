// The Black price selector of the option pricers: the undiscounted Black call
// F N(d1) - K N(d2) when `is_call`, else the put K N(-d2) - F N(-d1), per unit, on
// active numbers. InvalidValue "strike must be positive" when K is not above 0,
// then "time to expiry must be positive" when T is not above 0 (a NaN fails both).
#pragma once

#include "ad/forward.hpp"
#include "core/errors/result.hpp"
#include "quotes/strike.hpp"

namespace corvane {

Result<DualFwd> black_price(const DualFwd& forward, double strike, const DualFwd& volatility, double time,
                            bool is_call);

// The strike of the FX and equity options: Absolute gives its value, Atm the
// forward's value, Relative the value added to the forward.
double additive_strike(const Strike& strike, double forward);

}  // namespace corvane
