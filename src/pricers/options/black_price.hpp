// The price kernels of the option pricers, per unit and undiscounted, on active
// numbers. `black_price` is the Black call F N(d1) - K N(d2) when `is_call`, else
// the put K N(-d2) - F N(-d1): InvalidValue "strike must be positive" when K is
// not above 0, "forward must be positive" when F is not, then "time to expiry must
// be positive" and "volatility must be positive" (a NaN fails too).
// `option_price` prices with the model of the volatility's own type: Black for
// lognormal (`Black`) volatilities, Bachelier for `Normal` ones, which takes every
// forward and strike, negative ones included. `intrinsic_value` is what an option
// is worth per unit at its expiry, whatever the model: the value of an option that
// expires on the evaluation date. A volatility of zero (a quote of 0, or a node
// of 0 read exactly) prices at the model's sigma -> 0 limit: the intrinsic value
// on the forward, with its sensitivities.
#pragma once

#include <string_view>

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"
#include "quotes/quote_enums.hpp"
#include "quotes/strike.hpp"
#include "time/date.hpp"

namespace corvane {

Result<DualFwd> black_price(const DualFwd& forward, double strike, const DualFwd& volatility, double time,
                            bool is_call);

Result<DualFwd> option_price(VolatilityType type, const DualFwd& forward, double strike, const DualFwd& volatility,
                             double time, bool is_call);

// max(F - K, 0) for a call, max(K - F, 0) for a put, on the tape (no derivative at
// the money).
DualFwd intrinsic_value(const DualFwd& forward, double strike, bool is_call);

// The option a failure names: its class and its identifier.
struct PricedOption {
    std::string_view kind;
    std::string_view identifier;
};

// A failure of an option pricer, wrapped so that it names the position, the
// volatility surface (or cube) and the expiry: "pricing <Class> '<identifier>' with
// volatility {kind} {index} at expiry {date}", quoting its trade.
CoreError option_pricing_context(CoreError error, PricedOption option, std::string_view surface, Date expiry,
                                 std::string_view kind = "surface");

// The strike of the FX and equity options: Absolute gives its value, Atm the
// forward's value, Relative the value added to the forward.
double additive_strike(const Strike& strike, double forward);

}  // namespace corvane
