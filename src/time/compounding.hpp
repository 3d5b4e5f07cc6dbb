// Compounding: how a quoted rate turns into growth over a year fraction. The codes
// are the enumerator values; the names are the text form of records and messages.
// The rate <-> compound-factor conversions live with the curves.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "foundation/errors/result.hpp"
#include "time/frequency.hpp"

namespace corvane {

enum class Compounding : std::uint8_t {
    Simple = 0,
    Compounded = 1,
    Continuous = 2,
    SimpleThenCompounded = 3,
    CompoundedThenSimple = 4,
};

// "Simple", "Compounded", ...; also the record form.
std::string_view name(Compounding compounding);

// Exact, case-sensitive match of the whole text against the five names; otherwise
// InvalidValue "Invalid compounding: <text>".
Result<Compounding> compounding_from_str(std::string_view text);

std::ostream& operator<<(std::ostream& out, Compounding compounding);

// The periods per year f that the convention compounds over: the frequency's count.
// Compounded and the mixed conventions need a frequency that compounds: Once and
// NoFrequency are refused with InvalidValue "Frequency <name> cannot compound a
// <compounding> rate". Simple and Continuous read no frequency and take any.
Result<double> compounding_periods_per_year(Compounding compounding, Frequency frequency);

}  // namespace corvane
