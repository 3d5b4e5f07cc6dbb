// Shared pieces of the holiday rules: the civil fields of a date computed once
// (year, month, day, weekday, day of year) and the Easter table.
#pragma once

#include <cstdint>

#include "time/date.hpp"

namespace corvane {

// Weekday numbers of `CivilDay::weekday` (0 = Sunday, as std::chrono's C encoding).
enum WeekdayNumber : std::uint32_t {
    Sunday = 0,
    Monday = 1,
    Tuesday = 2,
    Wednesday = 3,
    Thursday = 4,
    Friday = 5,
    Saturday = 6,
};

// The fields every holiday rule looks at, from one civil conversion.
struct CivilDay {
    std::int32_t year;
    std::uint32_t month;        // 1 to 12
    std::uint32_t day;          // 1 to 31
    std::uint32_t weekday;      // WeekdayNumber
    std::uint32_t day_of_year;  // 1 for 1 January

    bool is_weekend() const { return weekday == Saturday || weekday == Sunday; }
};

CivilDay civil_day(Date date);

// Day of the year (1-based) of Easter Monday of the Gregorian Easter in `year`.
// Years 1901 to 2199 come from a table; others from the same computus directly.
std::int32_t easter_monday(std::int32_t year);

}  // namespace corvane
