/*
 * Compares values with the bounds of the header and builds the text for those beyond them. The
 * conditions are written as negated comparisons, so a NaN, for which every comparison is false,
 * passes the checks and gets no percent hint.
 */
#include "quotes/unit_checks.hpp"

#include <cmath>

#include "foundation/text/float_text.hpp"

namespace corvane {

std::string off_by_a_power_of_ten(std::string_view what, double value, std::string_view reading) {
    return std::string(what) + " of " + message_float(value) + " looks off by a power of ten: " + std::string(reading);
}

std::string percent_reading(double fraction) {
    // 1 itself gives no hint, while 40 reads as 0.4.
    if (!(fraction > 1.0 && fraction <= 100.0)) return {};
    return "; given in percent it is " + message_float(fraction / 100.0);
}

Result<void> check_rate_size(std::string_view what, double value) {
    // The sign is ignored and the bound itself is refused: 0.5 and -0.6 both fail.
    if (!(std::fabs(value) >= max_decimal_rate)) return {};
    return CoreError::invalid_value(
        off_by_a_power_of_ten(what, value, "a rate is read as a decimal (0.035 is 3.5 %) and is below 0.5"));
}

Result<void> check_volatility_size(std::string_view what, double value, VolatilityType type) {
    switch (type) {
        case VolatilityType::Black:
            // The bound itself is accepted, and so is a negative value.
            if (!(value > max_lognormal_volatility)) return {};
            return CoreError::invalid_value(off_by_a_power_of_ten(
                what, value,
                "a lognormal (Black) volatility is read as a decimal (0.2 is 20 % a year) and is at most 10"));
        case VolatilityType::Normal:
            if (!(value > max_normal_volatility)) return {};
            return CoreError::invalid_value(off_by_a_power_of_ten(
                what, value,
                "a normal volatility is read as a decimal rate (0.01 is 100 bp a year) and is at most 0.5"));
    }
    // Reached only by a type that is neither enumerator.
    return {};
}

}  // namespace corvane
