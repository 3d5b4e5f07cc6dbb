/*
 * Converts frequencies to and from their names and to the step a schedule takes. Parsing runs the
 * name lookup in reverse over one list of enumerators, so the two directions cannot drift apart,
 * while the period is worked out from the enumerator's own number.
 */
#include "time/frequency.hpp"

#include <array>

#include "foundation/text/readable_text.hpp"

namespace corvane {

namespace {

// The candidates for parsing: an enumerator left out here still prints, but its name is refused as
// invalid.
constexpr std::array all_frequencies = {
    Frequency::NoFrequency,     Frequency::Once,     Frequency::Annual,   Frequency::Semiannual,
    Frequency::EveryFourthMonth, Frequency::Quarterly, Frequency::Bimonthly, Frequency::Monthly,
    Frequency::EveryFourthWeek, Frequency::Biweekly, Frequency::Weekly,   Frequency::Daily,
    Frequency::OtherFrequency,
};

}  // namespace

std::string_view name(Frequency frequency) {
    switch (frequency) {
        case Frequency::NoFrequency: return "NoFrequency";
        case Frequency::Once: return "Once";
        case Frequency::Annual: return "Annual";
        case Frequency::Semiannual: return "Semiannual";
        case Frequency::EveryFourthMonth: return "EveryFourthMonth";
        case Frequency::Quarterly: return "Quarterly";
        case Frequency::Bimonthly: return "Bimonthly";
        case Frequency::Monthly: return "Monthly";
        case Frequency::EveryFourthWeek: return "EveryFourthWeek";
        case Frequency::Biweekly: return "Biweekly";
        case Frequency::Weekly: return "Weekly";
        case Frequency::Daily: return "Daily";
        case Frequency::OtherFrequency: return "OtherFrequency";
    }
    // Reached only by a value that is no enumerator, such as one cast from a stray integer.
    return "";
}

Result<Frequency> frequency_from_str(std::string_view text) {
    for (Frequency f : all_frequencies)
        if (name(f) == text) return f;
    return CoreError::invalid_value("Invalid frequency: '" + readable_text(text) + "'");
}

Period to_period(Frequency frequency) {
    // Serves as a divisor only in the month and week cases, where it is positive; the 0 of Once
    // returns earlier.
    const auto n = static_cast<std::int32_t>(frequency);
    switch (frequency) {
        case Frequency::NoFrequency: return {0, TimeUnit::Days};
        case Frequency::Once: return {0, TimeUnit::Years};
        case Frequency::Annual: return {1, TimeUnit::Years};
        case Frequency::Semiannual:
        case Frequency::EveryFourthMonth:
        case Frequency::Quarterly:
        case Frequency::Bimonthly:
        // Exact for these five values, since each divides 12: Bimonthly gives 12 / 6 = 2M. A new
        // case here must divide 12 too, or the step is truncated.
        case Frequency::Monthly: return {12 / n, TimeUnit::Months};
        case Frequency::EveryFourthWeek:
        case Frequency::Biweekly:
        // Exact as well: 13, 26 and 52 give 4W, 2W and 1W.
        case Frequency::Weekly: return {52 / n, TimeUnit::Weeks};
        case Frequency::Daily: return {1, TimeUnit::Days};
        case Frequency::OtherFrequency: break;
    }
    raise_internal_fault("Invalid frequency");
}

std::ostream& operator<<(std::ostream& out, Frequency frequency) { return out << name(frequency); }

}  // namespace corvane
