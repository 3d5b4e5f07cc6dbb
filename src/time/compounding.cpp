/*
 * Converts compounding conventions to and from text and checks that a frequency suits a
 * convention. Names and parsing share one array, so a printed name parses back to the same value.
 */
#include "time/compounding.hpp"

#include <array>

#include "foundation/text/readable_text.hpp"

namespace corvane {
namespace {

// The position is the enumerator's numeric value, so the order here must follow the enum.
constexpr std::array<std::string_view, 5> compounding_names{
    "Simple", "Compounded", "Continuous", "SimpleThenCompounded", "CompoundedThenSimple"};

}  // namespace

std::string_view name(Compounding compounding) {
    return compounding_names[static_cast<std::size_t>(compounding)];
}

// The match is exact, including case; an empty or unknown text yields the error.
Result<Compounding> compounding_from_str(std::string_view text) {
    for (std::size_t i = 0; i < compounding_names.size(); ++i) {
        if (compounding_names[i] == text) return static_cast<Compounding>(i);
    }
    return CoreError::invalid_value("Invalid compounding: '" + readable_text(text) + "'");
}

std::ostream& operator<<(std::ostream& out, Compounding compounding) {
    return out << name(compounding);
}

Result<double> compounding_periods_per_year(Compounding compounding, Frequency frequency) {
    const bool compounds = compounding != Compounding::Simple && compounding != Compounding::Continuous;
    if (compounds && (frequency == Frequency::Once || frequency == Frequency::NoFrequency))
        return CoreError::invalid_value("Frequency " + std::string(name(frequency)) + " cannot compound a " +
                                        std::string(name(compounding)) + " rate");
    // Simple and Continuous skip the check above, so even NoFrequency returns its plain enumerator
    // value for them.
    return static_cast<double>(static_cast<std::int16_t>(frequency));
}

}  // namespace corvane
