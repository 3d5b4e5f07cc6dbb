// DayCounter: turns two dates into a day count and a year fraction. Both are
// signed: an end before the start gives a negative result, never an error.
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>

#include "core/errors/result.hpp"
#include "time/date.hpp"

namespace corvane {

enum class DayCounter : std::uint8_t {
    Actual360,
    Actual365,
    Thirty360,
    Thirty360US,
    ActualActual,
    Business252,
};

// The variant name, e.g. "Actual360"; also the text and record form.
std::string_view name(DayCounter day_counter);
// Exact variant name; else InvalidValue "Invalid day counter: {}".
Result<DayCounter> day_counter_from_str(std::string_view text);

std::int64_t day_count(DayCounter day_counter, Date start, Date end);
double year_fraction(DayCounter day_counter, Date start, Date end);

std::ostream& operator<<(std::ostream& out, DayCounter day_counter);

}  // namespace corvane
