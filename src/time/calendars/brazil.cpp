#include "time/calendars/brazil.hpp"

#include "time/calendars/traits.hpp"

namespace corvane {
namespace {

bool is_fixed_settlement_holiday(std::uint32_t m, std::uint32_t d) {
    return (m == 1 && d == 1)      // New Year's Day
           || (m == 4 && d == 21)  // Tiradentes
           || (m == 5 && d == 1)   // Labour Day
           || (m == 9 && d == 7)   // Independence Day
           || (m == 10 && d == 12) // Our Lady of Aparecida
           || (m == 11 && d == 2)  // All Souls' Day
           || (m == 11 && d == 15) // Republic Day
           || (m == 12 && d == 25);// Christmas Day
}

bool is_fixed_exchange_holiday(const CivilDay& c) {
    const std::uint32_t m = c.month, d = c.day;
    return (m == 1 && d == 25)                        // São Paulo anniversary
           || (m == 7 && d == 9)                      // Constitutionalist Revolution
           || (m == 11 && d == 20 && c.year >= 2007)  // Black Consciousness Day
           || (m == 12 && d == 24)                    // Christmas Eve
           // last business day of the year
           || (m == 12 && (d == 31 || (c.weekday == Friday && (d == 29 || d == 30))));
}

}  // namespace

bool brazil_is_business_day(BrazilMarket market, Date date) {
    const CivilDay c = civil_day(date);
    if (c.is_weekend()) return false;
    if (is_fixed_settlement_holiday(c.month, c.day)) return false;
    if (market == BrazilMarket::Exchange && is_fixed_exchange_holiday(c)) return false;
    const std::int32_t dd = static_cast<std::int32_t>(c.day_of_year);
    const std::int32_t em = easter_monday(c.year);
    // Carnival Monday and Tuesday, Good Friday, Corpus Christi.
    if (dd == em - 49 || dd == em - 48 || dd == em - 3 || dd == em + 59) return false;
    return true;
}

}  // namespace corvane
