/*
 * Turns a forward, a strike and a volatility into an undiscounted value per unit, choosing the
 * closed form from the volatility type and the call flag. Derivatives travel inside the DualFwd
 * arguments and results, and nothing is kept between calls. The other helpers settle a strike or
 * attach trade details to an error.
 */
#include "pricers/options/black_price.hpp"

#include <string>
#include <utility>

#include "foundation/errors/core_error.hpp"
#include "models/closedforms/black.hpp"

namespace corvane {

Result<DualFwd> black_price(const DualFwd& forward, double strike, const DualFwd& volatility, double time,
                            bool is_call) {
    return is_call ? black_call_price(forward, strike, volatility, time)
                   : black_put_price(forward, strike, volatility, time);
}

Result<DualFwd> option_price(VolatilityType type, const DualFwd& forward, double strike, const DualFwd& volatility,
                             double time, bool is_call) {
    // Zero is caught before the dispatch because black_price refuses a volatility that is not
    // positive, so a quote of 0 would otherwise end in an error.
    if (volatility.v() == 0.0) {
        return type == VolatilityType::Normal
                   ? bachelier_zero_volatility_price(forward, strike, volatility, time, is_call)
                   : black_zero_volatility_price(forward, strike, volatility, time, is_call);
    }
    if (type == VolatilityType::Normal) {
        return is_call ? bachelier_call_price(forward, strike, volatility, time)
                       : bachelier_put_price(forward, strike, volatility, time);
    }
    return black_price(forward, strike, volatility, time, is_call);
}

DualFwd intrinsic_value(const DualFwd& forward, double strike, bool is_call) {
    // With forward 103 and strike 100 a call gives max(3, 0) = 3 and a put max(-3, 0) = 0.
    const DualFwd exercise = is_call ? forward - strike : strike - forward;
    return max(exercise, DualFwd(0.0));
}

CoreError option_pricing_context(CoreError error, PricedOption option, std::string_view surface, Date expiry,
                                 std::string_view kind) {
    return CoreError::with_context(
        std::move(error),
        TradeQuote{"pricing " + std::string(option.kind) + " ", std::string(option.identifier),
                   " with volatility " + std::string(kind) + " " + std::string(surface) + " at expiry " +
                       expiry.to_string()});
}

double additive_strike(const Strike& strike, double forward) {
    switch (strike.kind()) {
        case Strike::Kind::Absolute: return strike.value();
        case Strike::Kind::Atm: return forward;
        // The value is an offset in price units: 5 on a forward of 100 gives 105.
        case Strike::Kind::Relative: return strike.value() + forward;
    }
    return strike.value();
}

}  // namespace corvane
