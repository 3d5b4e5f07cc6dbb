#include "time/calendars/united_kingdom.hpp"

#include "time/calendars/traits.hpp"

namespace corvane {

bool united_kingdom_is_business_day(Date date) {
    const CivilDay c = civil_day(date);
    if (c.is_weekend()) return false;
    const std::int32_t y = c.year;
    const std::uint32_t m = c.month, d = c.day, w = c.weekday;
    const std::int32_t dd = static_cast<std::int32_t>(c.day_of_year);
    auto is_on = [&](std::int32_t yy, std::uint32_t mm, std::uint32_t ddd) {
        return y == yy && m == mm && d == ddd;
    };
    // New Year's Day, moved to Monday when it falls on a weekend.
    if (m == 1 && (d == 1 || (w == Monday && (d == 2 || d == 3)))) return false;
    // Easter for any year (the computus beyond the table).
    const std::int32_t em = easter_monday(y);
    if (dd == em - 3 || dd == em) return false;
    // Early May bank holiday, replaced by VE Day in 1995 and 2020.
    if (m == 5 && w == Monday && d <= 7 && y != 1995 && y != 2020) return false;
    if (is_on(1995, 5, 8) || is_on(2020, 5, 8)) return false;
    // Spring bank holiday, moved for the jubilees.
    if (m == 5 && w == Monday && d >= 25 && y != 2002 && y != 2012 && y != 2022) return false;
    if (is_on(2002, 6, 3) || is_on(2002, 6, 4) || is_on(2012, 6, 4) || is_on(2012, 6, 5) ||
        is_on(2022, 6, 2) || is_on(2022, 6, 3)) {
        return false;
    }
    if (m == 8 && w == Monday && d >= 25) return false;  // Summer bank holiday
    // Christmas and Boxing Day, moved to Monday or Tuesday when on a weekend.
    if (m == 12 && (d == 25 || d == 26)) return false;
    if (m == 12 && (d == 27 || d == 28) && (w == Monday || w == Tuesday)) return false;
    if (is_on(1999, 12, 31) || is_on(2011, 4, 29) || is_on(2022, 9, 19) || is_on(2023, 5, 8)) {
        return false;  // special closings
    }
    return true;
}

}  // namespace corvane
