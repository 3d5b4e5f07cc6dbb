/*
 * Settles first whether an amount was given, then whether its value is allowed, so both entry
 * points share one range check.
 */
#include "instruments/amounts.hpp"

#include <cctype>
#include <cmath>
#include <string>

#include "foundation/text/float_text.hpp"
#include "instruments/required_term.hpp"

namespace corvane {

Result<double> position_amount(double value, std::string_view described) {
    // NaN compares false with everything, so the sign test alone would let it through.
    if (!std::isfinite(value) || value < 0.0) {
        return CoreError::invalid_value("position amounts must be finite and non-negative; use side for direction: " +
                                        std::string(described) + " is " + message_float(value));
    }
    return value;
}

Result<double> required_amount(const std::optional<double>& amount, std::string_view instrument,
                               std::string_view term) {
    const double value = CORVANE_TRY(required_term(amount, term));
    std::string described = std::string(instrument) + " " + std::string(term);
    // Lowercases the letter after the space: for "Swap" and "Notional" that is position 5, giving
    // "Swap notional".
    described[instrument.size() + 1] = static_cast<char>(std::tolower(described[instrument.size() + 1]));
    return position_amount(value, described);
}

}  // namespace corvane
