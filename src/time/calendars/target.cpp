/*
 * Tests a date against the TARGET closings and returns at the first match. Each closing is tied to
 * its own date, so one that falls on a weekend is not moved to a weekday.
 */
#include "time/calendars/target.hpp"

#include "time/calendars/traits.hpp"

namespace corvane {

bool target_is_business_day(Date date) {
    const CivilDay c = civil_day(date);
    if (c.is_weekend()) return false;
    const std::int32_t y = c.year;
    const std::uint32_t m = c.month, d = c.day;
    const std::int32_t dd = static_cast<std::int32_t>(c.day_of_year);
    const std::int32_t em = easter_monday(y);
    if (m == 1 && d == 1) return false;                          // New Year's Day
    // In 2025 em is 111 (21 April), so Good Friday is day 108 (18 April).
    if (y >= 2000 && (dd == em - 3 || dd == em)) return false;   // Good Friday, Easter Monday
    if (y >= 2000 && m == 5 && d == 1) return false;             // Labour Day
    if (m == 12 && d == 25) return false;                        // Christmas Day
    if (y >= 2000 && m == 12 && d == 26) return false;           // Day of Goodwill
    if (m == 12 && d == 31 && (y == 1998 || y == 1999 || y == 2001)) return false;
    return true;
}

}  // namespace corvane
