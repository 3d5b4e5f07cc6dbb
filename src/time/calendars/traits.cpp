/*
 * Supplies the holiday rules with the civil fields of a date and the day of the year of Easter
 * Monday. Easter is computed at compile time for a fixed span of years and looked up from an
 * array; a year outside it runs the same computation on demand, so both paths agree.
 */
#include "time/calendars/traits.hpp"

#include <array>

#include "time/floor_division.hpp"

namespace corvane {
namespace {

// Easter Monday by the anonymous Gregorian computus, as a day of the year.
constexpr std::int32_t computus_easter_monday(std::int64_t year) {
    std::int64_t a = year - floor_div(year, 19) * 19;
    std::int64_t b = floor_div(year, 100);
    std::int64_t c = year - b * 100;
    std::int64_t d = floor_div(b, 4);
    std::int64_t e = b - d * 4;
    std::int64_t f = floor_div(b + 8, 25);
    std::int64_t g = floor_div(b - f + 1, 3);
    std::int64_t h = (19 * a + b - d - g + 15) % 30;
    if (h < 0) h += 30;
    std::int64_t i = floor_div(c, 4);
    std::int64_t k = c - i * 4;
    std::int64_t l = (32 + 2 * e + 2 * i - h - k) % 7;
    if (l < 0) l += 7;
    std::int64_t m = floor_div(a + 11 * h + 22 * l, 451);
    std::int64_t month = floor_div(h + l - 7 * m + 114, 31);
    std::int64_t day = (h + l - 7 * m + 114) % 31 + 1;  // Easter Sunday
    // The offset adds the days before March (59) or before April (90), plus a leap day. Easter
    // Sunday on 20 April 2025 gives 110, and the final step to Monday gives 111.
    std::int64_t day_of_year = day + (month == 3 ? 31 : 62) + 28 + (Date::is_leap_year(static_cast<std::int32_t>(year)) ? 1 : 0);
    return static_cast<std::int32_t>(day_of_year + 1);
}

// BusinessDayTable spans the same years, so filling one finds its Easter dates in the array.
constexpr std::int32_t first_table_year = 1901;
constexpr std::int32_t last_table_year = 2199;

constexpr auto easter_table = [] {
    std::array<std::int16_t, last_table_year - first_table_year + 1> table{};
    for (std::int32_t y = first_table_year; y <= last_table_year; ++y) {
        table[y - first_table_year] = static_cast<std::int16_t>(computus_easter_monday(y));
    }
    return table;
}();

// Compilation fails if the computus or the indexing drifts; the values are 8 April 1901, 21 April
// 2025 and 15 April 2199.
static_assert(easter_table[0] == 98 && easter_table[2025 - 1901] == 111 && easter_table.back() == 105);

}  // namespace

CivilDay civil_day(Date date) {
    const CivilDate c = date.civil();
    return CivilDay{c.year, c.month, c.day, date.weekday().c_encoding(), c.day_of_year()};
}

std::int32_t easter_monday(std::int32_t year) {
    if (year >= first_table_year && year <= last_table_year) return easter_table[year - first_table_year];
    return computus_easter_monday(year);
}

}  // namespace corvane
