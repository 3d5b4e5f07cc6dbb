// DayCounter: turns two dates into a day count and a year fraction. Both are
// signed: an end before the start gives a negative result, never an error.
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>

#include "foundation/errors/result.hpp"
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

namespace detail {
// The counters that need the civil date or a calendar.
double calendar_year_fraction(DayCounter day_counter, Date start, Date end);
}  // namespace detail

// Actual/360 and Actual/365: the days between over a fixed year. The difference of
// two serials always fits in 32 bits, so the quotient is the same double as
// counting through i32.
inline double actual_year_fraction(Date start, Date end, double days_per_year) {
    return static_cast<double>(Date::days_between(end, start)) / days_per_year;
}

// Actual/360 and Actual/365 are one division, inline for the per-flow callers.
inline double year_fraction(DayCounter day_counter, Date start, Date end) {
    if (day_counter == DayCounter::Actual360) return actual_year_fraction(start, end, 360.0);
    if (day_counter == DayCounter::Actual365) return actual_year_fraction(start, end, 365.0);
    return detail::calendar_year_fraction(day_counter, start, end);
}

// For a caller that counts many dates from one start: `body` gets a callable from
// the end date to year_fraction(day_counter, start, end), with the day counter's
// case settled once instead of per date.
template <class Body>
decltype(auto) with_year_fractions_from(DayCounter day_counter, Date start, Body&& body) {
    if (day_counter == DayCounter::Actual360)
        return body([start](Date end) { return actual_year_fraction(start, end, 360.0); });
    if (day_counter == DayCounter::Actual365)
        return body([start](Date end) { return actual_year_fraction(start, end, 365.0); });
    return body([day_counter, start](Date end) { return detail::calendar_year_fraction(day_counter, start, end); });
}

std::ostream& operator<<(std::ostream& out, DayCounter day_counter);

}  // namespace corvane
