#include "time/calendars/united_states.hpp"

#include "time/calendars/traits.hpp"

namespace corvane {
namespace {

// A fixed-date holiday observed on the Monday after when it falls on a Sunday and on
// the Friday before when it falls on a Saturday.
bool observed(const CivilDay& c, std::uint32_t month, std::uint32_t day) {
    if (c.month != month) return false;
    return c.day == day || (c.weekday == Monday && c.day == day + 1) ||
           (c.weekday == Friday && c.day == day - 1);
}

bool is_monday_between(const CivilDay& c, std::uint32_t first, std::uint32_t last) {
    return c.weekday == Monday && c.day >= first && c.day <= last;
}

bool is_sofr_holiday(const CivilDay& c) {
    const std::int32_t y = c.year;
    const std::uint32_t m = c.month, d = c.day;
    // New Year's Day: no Friday observance of a Saturday 1 January.
    if (m == 1 && (d == 1 || (c.weekday == Monday && d == 2))) return true;
    if (m == 1 && is_monday_between(c, 15, 21) && y >= 1983) return true;  // Martin Luther King
    if (static_cast<std::int32_t>(c.day_of_year) == easter_monday(y) - 3) return true;  // Good Friday
    if (y >= 2022 && observed(c, 6, 19)) return true;                       // Juneteenth
    if (m == 9 && is_monday_between(c, 1, 7)) return true;                   // Labor Day
    if (m == 10 && is_monday_between(c, 8, 14) && y >= 1971) return true;   // Columbus Day
    if (y >= 1971 && y <= 1977) {
        if (m == 10 && is_monday_between(c, 22, 28)) return true;            // Veterans Day
    } else if (m == 11 && (d == 11 || (c.weekday == Monday && d == 12))) {
        return true;                                                         // Veterans Day
    }
    if ((y == 2004 && m == 6 && d == 11) || (y == 2012 && m == 10 && d == 30) ||
        (y == 2018 && m == 12 && d == 5)) {
        return true;  // special closings
    }
    return false;
}

bool is_common_holiday(const CivilDay& c) {
    const std::uint32_t m = c.month;
    if (c.year <= 1970) {
        if (observed(c, 2, 22)) return true;  // Washington's Birthday
        if (observed(c, 5, 30)) return true;  // Memorial Day
    } else {
        if (m == 2 && is_monday_between(c, 15, 21)) return true;
        if (m == 5 && is_monday_between(c, 25, 31)) return true;
    }
    if (observed(c, 7, 4)) return true;                                      // Independence Day
    if (m == 11 && c.weekday == Thursday && c.day >= 22 && c.day <= 28) return true;  // Thanksgiving
    if (observed(c, 12, 25)) return true;                                    // Christmas Day
    return false;
}

}  // namespace

bool united_states_is_business_day(UnitedStatesMarket market, Date date) {
    const CivilDay c = civil_day(date);
    if (c.is_weekend()) return false;
    if (market == UnitedStatesMarket::Sofr && is_sofr_holiday(c)) return false;
    return !is_common_holiday(c);
}

}  // namespace corvane
