/*
 * Decides Japanese business days in two layers. The inner test knows only the national holidays
 * set by date, Monday rule or equinox; the outer one adds weekends and the year-end closing, then
 * looks at neighbouring days to find citizens' and substitute holidays. Those neighbour checks use
 * the inner test alone, so a derived holiday never produces another.
 */
#include "time/calendars/japan.hpp"

#include <cmath>

#include "time/calendars/traits.hpp"

namespace corvane {
namespace {

std::int64_t gregorian_leap_years_to(std::int64_t y) {
    auto fdiv = [](std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && (a < 0)); };
    return fdiv(y, 4) - fdiv(y, 100) + fdiv(y, 400);
}

// Day of the month of an equinox: c + 0.242194 (y - 1980) in one fused
// multiply-add, less the leap days since 1980, floored and clamped at 0.
std::uint32_t equinox_day(std::int32_t y, double c) {
    // 480 is the leap-year count up to 1980 (495 - 19 + 4). For March 2024 the sum is 20.8431 +
    // 10.6565 - 11 = 20.4996, so the equinox falls on the 20th.
    double leap_shift = static_cast<double>(gregorian_leap_years_to(y) - 480);
    double day = std::floor(std::fma(0.242194, static_cast<double>(y - 1980), c) - leap_shift);
    return day < 0.0 ? 0u : static_cast<std::uint32_t>(day);
}

bool is_national_holiday(const CivilDay& c) {
    const std::int32_t y = c.year;
    const std::uint32_t m = c.month, d = c.day, w = c.weekday;
    if (y < 1948 || (y == 1948 && (m < 7 || (m == 7 && d < 20)))) return false;
    const bool monday_8_14 = w == Monday && d >= 8 && d <= 14;
    const bool monday_15_21 = w == Monday && d >= 15 && d <= 21;
    switch (m) {
        case 1:
            return d == 1 || (y <= 1999 ? d == 15 : monday_8_14);
        case 2:
            return (d == 11 && y >= 1967) || (d == 23 && y >= 2020) || (d == 24 && y == 1989);
        case 3:
            return d == equinox_day(y, y < 1980 ? 20.8357 : 20.8431);
        case 4:
            return d == 29 || (d == 10 && y == 1959);
        case 5:
            return d == 3 || d == 5 || (d == 4 && y >= 2007) || (d == 1 && y == 2019);
        case 6:
            return d == 9 && y == 1993;
        case 7:
            // The 2020 and 2021 dates must return before the general rule, which would otherwise
            // also close Monday 20 July 2020.
            if (y == 2020) return d == 23 || d == 24;
            if (y == 2021) return d == 22 || d == 23;
            if (y >= 1996 && y <= 2002) return d == 20;
            return y >= 2003 && monday_15_21;
        case 8:
            if (y == 2020) return d == 10;
            if (y == 2021) return d == 8;
            return y >= 2016 && d == 11;
        case 9:
            if (d == equinox_day(y, y < 1980 ? 23.2588 : 23.2488)) return true;
            if (y >= 1966 && y <= 2002) return d == 15;
            return y >= 2003 && monday_15_21;
        case 10:
            if (y == 2019) return d == 22 || monday_8_14;
            if (y == 2020 || y == 2021) return false;
            if (y >= 1966 && y <= 1999) return d == 10;
            return y >= 2000 && monday_8_14;
        case 11:
            return d == 3 || d == 23 || (d == 12 && y == 1990);
        case 12:
            return d == 23 && y >= 1989 && y <= 2018;
        default:
            return false;
    }
}

}  // namespace

bool japan_is_national_holiday(Date date) { return is_national_holiday(civil_day(date)); }

bool japan_is_business_day(Date date) {
    const CivilDay c = civil_day(date);
    if (c.is_weekend()) return false;
    if (is_national_holiday(c)) return false;
    // These closings stay out of the national holiday test, so a Sunday 3 January does not close
    // Monday the 4th.
    if ((c.month == 1 && c.day <= 3) || (c.month == 12 && c.day == 31)) return false;
    // Citizens' holiday: a day between two national holidays.
    if (c.year >= 1986 && japan_is_national_holiday(date.subtract_days(1)) &&
        japan_is_national_holiday(date.add_days(1))) {
        // Tuesday 22 September 2015 ends here, between the Monday holiday on the 21st and the
        // equinox on the 23rd.
        return false;
    }
    if (c.year < 1973 || (c.year == 1973 && (c.month < 4 || (c.month == 4 && c.day < 12)))) {
        return true;
    }
    // Substitute holiday: the first day after a run of holidays that began on a
    // Sunday (before 2007 only the Monday after a Sunday holiday).
    Date before = date.subtract_days(1);
    CivilDay b = civil_day(before);
    // Walks back through consecutive holidays until a Sunday or an ordinary day. From Tuesday 6
    // May 2008 it passes Monday the 5th and stops on Sunday the 4th, a holiday, so the 6th is
    // closed.
    if (c.year >= 2007) {
        while (is_national_holiday(b) && b.weekday != Sunday) {
            before = before.subtract_days(1);
            b = civil_day(before);
        }
    }
    // Both conditions are needed, since the walk can also stop on an ordinary day or on a Sunday
    // that is no holiday.
    return !(b.weekday == Sunday && is_national_holiday(b));
}

}  // namespace corvane
