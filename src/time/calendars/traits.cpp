#include "time/calendars/traits.hpp"

#include <array>

namespace corvane {
namespace {

constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

constexpr bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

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
    std::int64_t day_of_year = day + (month == 3 ? 31 : 62) + 28 + (leap(year) ? 1 : 0);
    return static_cast<std::int32_t>(day_of_year + 1);
}

constexpr std::int32_t first_table_year = 1901;
constexpr std::int32_t last_table_year = 2199;

constexpr auto easter_table = [] {
    std::array<std::int16_t, last_table_year - first_table_year + 1> table{};
    for (std::int32_t y = first_table_year; y <= last_table_year; ++y) {
        table[y - first_table_year] = static_cast<std::int16_t>(computus_easter_monday(y));
    }
    return table;
}();

static_assert(easter_table[0] == 98 && easter_table[2025 - 1901] == 111 && easter_table.back() == 105);

}  // namespace

CivilDay civil_day(Date date) {
    // Days-to-civil over 400-year eras (era arithmetic in 64 bits for the whole
    // supported range).
    std::int64_t z = static_cast<std::int64_t>(date.serial()) + 719468;
    std::int64_t era = floor_div(z, 146097);
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy_march = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy_march + 2) / 153;
    std::int64_t d = doy_march - (153 * mp + 2) / 5 + 1;
    std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);

    static constexpr std::array<std::uint32_t, 12> days_before{0,   31,  59,  90,  120, 151,
                                                               181, 212, 243, 273, 304, 334};
    std::uint32_t doy = days_before[m - 1] + static_cast<std::uint32_t>(d) + ((m > 2 && leap(y)) ? 1 : 0);
    std::int64_t wd = (static_cast<std::int64_t>(date.serial()) + 4) % 7;  // 1970-01-01 was a Thursday
    if (wd < 0) wd += 7;
    return CivilDay{static_cast<std::int32_t>(y), static_cast<std::uint32_t>(m),
                    static_cast<std::uint32_t>(d), static_cast<std::uint32_t>(wd), doy};
}

std::int32_t easter_monday(std::int32_t year) {
    if (year >= first_table_year && year <= last_table_year) return easter_table[year - first_table_year];
    return computus_easter_monday(year);
}

}  // namespace corvane
