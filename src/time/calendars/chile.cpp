#include "time/calendars/chile.hpp"

#include "time/calendars/traits.hpp"

namespace corvane {

// Each weekday condition refers to the weekday of the tested date itself.
bool chile_is_business_day(Date date) {
    const CivilDay c = civil_day(date);
    if (c.is_weekend()) return false;
    const std::int32_t y = c.year;
    const std::uint32_t m = c.month, d = c.day, w = c.weekday;
    if (m == 1 && (d == 1 || (d == 2 && w == Monday && y >= 2016))) return false;  // New Year
    if (static_cast<std::int32_t>(c.day_of_year) == easter_monday(y) - 3) return false;  // Good Friday
    switch (m) {
        case 5:
            return !(d == 1 || d == 21);  // Labour Day, Navy Day
        case 6:
            if (d == 21 && y >= 2021) return false;              // Aboriginal Peoples
            if (w == Monday && d >= 26 && d <= 29) return false;  // Saint Peter and Saint Paul
            return true;
        case 7:
            if (d == 2 && w == Monday) return false;  // Saint Peter and Saint Paul, moved
            return d != 16;                           // Our Lady of Mount Carmel
        case 8:
            return d != 15;  // Assumption Day
        case 9:
            // Independence Day and its bridges, Army Day.
            if (d == 17 && ((w == Monday && y >= 2007) || (w == Friday && y >= 2016))) return false;
            if (d == 18 || d == 19) return false;
            if (d == 20 && w == Friday && y >= 2007) return false;
            return true;
        case 10:
            if (w == Monday && ((d >= 9 && d <= 12) || d == 15)) return false;  // Two Worlds
            if (y >= 2008 && ((d == 27 && w == Friday) ||
                              (d == 31 && (w == Monday || w == Thursday || w == Friday)))) {
                return false;  // Reformation Day
            }
            return true;
        case 11:
            if (d == 2 && w == Friday && y >= 2008) return false;  // Reformation Day, moved
            return d != 1;                                         // All Saints' Day
        case 12:
            return !(d == 8 || d == 25 || d == 31);  // Immaculate Conception, Christmas, bank holiday
        default:
            return true;
    }
}

}  // namespace corvane
