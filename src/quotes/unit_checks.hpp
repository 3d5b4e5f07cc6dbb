// Values given in the wrong unit: a rate in percent, FX points in pips, a volatility
// in percent or in basis points. Each is caught against the largest value a market
// shows in the unit the system reads, and every such refusal or hint reads the same:
// "<what> of <value> looks off by a power of ten: <how the value is read>".
#pragma once

#include <string>
#include <string_view>

#include "foundation/errors/result.hpp"
#include "quotes/quote_enums.hpp"

namespace corvane {

std::string off_by_a_power_of_ten(std::string_view what, double value, std::string_view reading);

// The largest volatility read as plausible: a lognormal (Black) volatility of 10 is
// 1,000 % a year, a normal (Bachelier) one or a Gaussian short-rate sigma of 0.5 is
// 5,000 bp a year. Beyond them a value was given in percent or in basis points.
inline constexpr double max_lognormal_volatility = 10.0;
inline constexpr double max_normal_volatility = 0.5;

// No market quotes a rate or a spread, nor pays a coupon, of 50 % or more: such a
// value is in percent or in basis points.
inline constexpr double max_decimal_rate = 0.5;

// "; given in percent it is <value / 100>" for a fraction below 1 (a recovery) given
// in percent: a value above 1 and up to 100; empty for any other value.
std::string percent_reading(double fraction);

// InvalidValue off_by_a_power_of_ten(what, value, "a rate is read as a decimal (0.035
// is 3.5 %) and is below 0.5") for a rate of max_decimal_rate or more either way;
// finiteness is the caller's to check.
Result<void> check_rate_size(std::string_view what, double value);

// InvalidValue off_by_a_power_of_ten(what, value, ...) for a volatility of this type
// above its bound; finiteness and sign are the caller's to check.
Result<void> check_volatility_size(std::string_view what, double value, VolatilityType type);

}  // namespace corvane
