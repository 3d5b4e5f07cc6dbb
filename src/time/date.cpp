/*
 * Does calendar arithmetic on a signed count of days. Day and week moves work on the count itself,
 * while month and year moves go through the civil fields and come back by from_ymd. The range is
 * checked before a Date is built from a computed count, so results stay between min_serial and
 * max_serial. Failures raise an internal fault, except in moved, which returns none when the
 * result leaves the range.
 */
#include "time/date.hpp"

#include <array>
#include <limits>

#include "foundation/errors/internal_fault.hpp"
#include "time/floor_division.hpp"

namespace corvane {

namespace {

// Days since 1970-01-01 of a civil date, and back (era-based Gregorian algorithm,
// exact for every 64-bit year we can reach).
constexpr std::int64_t days_from_civil(std::int64_t y, std::uint32_t m, std::uint32_t d) {
    // Years are counted from March, so a leap day falls at the end of its year: 2024-02-29 becomes
    // year 2023, mp 11, doy 337 + 29 - 1 = 365.
    y -= m <= 2 ? 1 : 0;
    // Division truncates toward zero, so the 399 makes it round down: year -1 gives era -1 and yoe
    // 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = m > 2 ? m - 3 : m + 9;
    const std::int64_t doy = (153 * mp + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days. For 1970-01-01 the era is 4 and doe is 135080, so
    // 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// Valid for the supported range, where the year fits 32 bits.
constexpr CivilDate civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. On the last day of an era, doe 146096
    // becomes 146096 - 100 + 4 - 1 = 145999, which gives 399; without the last term it would give
    // 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const auto d = static_cast<std::uint32_t>(doy - (153 * mp + 2) / 5 + 1);
    const auto m = static_cast<std::uint32_t>(mp < 10 ? mp + 3 : mp - 9);
    return {static_cast<std::int32_t>(yoe + era * 400 + (m <= 2 ? 1 : 0)), m, d};
}

constexpr std::int64_t min_serial = days_from_civil(Date::min_year, 1, 1);
constexpr std::int64_t max_serial = days_from_civil(Date::max_year, 12, 31);
// Ties the computed first day to the literal that the header uses for the null date, so changing
// min_year alone stops the build.
static_assert(min_serial == -96465292, "the no-date value is the first supported day");

constexpr std::array<std::uint32_t, 12> month_lengths = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

Date checked_serial(std::int64_t days) {
    // Compared in 64 bits, before the cast to 32 bits could change the value.
    if (days < min_serial || days > max_serial) raise_internal_fault("date out of range");
    return Date::from_serial(static_cast<std::int32_t>(days));
}

}  // namespace

Date Date::months_after(const CivilDate& c, std::int64_t months, bool to_month_end) {
    const std::int64_t index = static_cast<std::int64_t>(c.year) * 12 + (c.month - 1) + months;
    std::int64_t year = index / 12;
    std::int64_t month0 = index % 12;
    // The remainder takes the sign of index: -1 gives year 0 and month0 -1, corrected here to
    // December of year -1.
    if (month0 < 0) {
        month0 += 12;
        year -= 1;
    }
    if (year < Date::min_year || year > Date::max_year) raise_internal_fault("date out of range");
    const auto y = static_cast<std::int32_t>(year);
    const auto m = static_cast<std::uint32_t>(month0 + 1);
    const std::uint32_t last = Date::days_in_month(y, m);
    // From 2024-02-29, one month on is 2024-03-29, or 2024-03-31 with to_month_end.
    return Date::from_ymd(y, m, to_month_end ? last : std::min(c.day, last));
}

Date Date::from_ymd(std::int32_t year, std::uint32_t month, std::uint32_t day) {
    // The month is tested before days_in_month is called, because that function asserts a month
    // from 1 to 12.
    if (year < min_year || year > max_year || month < 1 || month > 12 || day < 1 ||
        day > days_in_month(year, month)) {
        raise_internal_fault("Invalid date: " + std::to_string(year) + "-" + std::to_string(month) + "-" +
                             std::to_string(day));
    }
    return Date(static_cast<std::int32_t>(days_from_civil(year, month, day)));
}

Date Date::from_serial(std::int32_t days) {
    if (days < min_serial || days > max_serial) raise_internal_fault("date out of range");
    return Date(days);
}

Date Date::from_sys_days(std::chrono::sys_days days) { return checked_serial(days.time_since_epoch().count()); }

CivilDate Date::civil() const { return civil_from_days(days_); }

std::uint32_t CivilDate::day_of_year() const {
    std::uint32_t total = day;
    for (std::uint32_t m = 1; m < month; ++m) total += Date::days_in_month(year, m);
    return total;
}

// The remainder of a negative serial can be as low as -6, so 11 (4 plus a week) keeps the sum
// positive: serial -1 gives 10 % 7 = 3, a Wednesday.
std::chrono::weekday Date::weekday() const {
    // 1970-01-01 was a Thursday (4 in the Sunday-based encoding).
    const std::int64_t w = (static_cast<std::int64_t>(days_) % 7 + 11) % 7;
    return std::chrono::weekday(static_cast<unsigned>(w));
}

std::uint32_t Date::days_in_month() const {
    const CivilDate c = civil();
    return days_in_month(c.year, c.month);
}

std::uint32_t Date::days_in_month(std::int32_t year, std::uint32_t month) {
    CORVANE_ASSERT(month >= 1 && month <= 12, "valid month");
    return month == 2 && is_leap_year(year) ? 29 : month_lengths[month - 1];
}

Date Date::end_of_month(Date d) {
    const CivilDate c = d.civil();
    return from_ymd(c.year, c.month, days_in_month(c.year, c.month));
}

Date Date::nth_weekday(std::uint32_t n, std::uint8_t weekday, std::uint32_t month, std::int32_t year) {
    const Date first = from_ymd(year, month, 1);
    const std::int64_t f = first.weekday().c_encoding() + 1;  // 1 = Sunday ... 7 = Saturday
    const std::int64_t w = weekday;
    // If the weekday falls on or after the first's, its first occurrence is in that same week, so
    // one week fewer is skipped. January 2025 starts on a Wednesday (f = 4): the third Wednesday
    // is 1 + 4 + 14 - 4 = 15, the third Monday 1 + 2 + 21 - 4 = 20.
    const std::int64_t skip = w >= f ? std::int64_t(n) - 1 : std::int64_t(n);
    const std::int64_t day = 1 + w + 7 * skip - f;
    if (day < 0) raise_internal_fault("valid day for nth weekday");
    if (day == 0 || day > days_in_month(year, month)) raise_internal_fault("valid date for nth weekday");
    return from_ymd(year, month, static_cast<std::uint32_t>(day));
}

Date Date::advance(std::int32_t n, TimeUnit unit) const {
    const std::optional<Date> result = moved(n, unit);
    if (!result) raise_internal_fault("date out of range");
    return *result;
}

std::optional<Date> Date::moved(std::int64_t n, TimeUnit unit) const {
    // No move longer than the supported range lands inside it; the bound keeps the
    // products below within 64 bits.
    constexpr std::int64_t span = max_serial - min_serial;
    if (n > span || n < -span) return std::nullopt;
    std::int64_t days = days_;
    switch (unit) {
        case TimeUnit::Days: days += n; break;
        case TimeUnit::Weeks: days += 7 * n; break;
        case TimeUnit::Months:
        case TimeUnit::Years: {
            const CivilDate c = civil();
            const std::int64_t months = unit == TimeUnit::Years ? 12 * n : n;
            // Must round down as months_after does; checking the year first turns its internal
            // fault into none.
            const std::int64_t year = floor_div(static_cast<std::int64_t>(c.year) * 12 + (c.month - 1) + months, 12);
            if (year < min_year || year > max_year) return std::nullopt;
            return months_after(c, months);
        }
    }
    if (days < min_serial || days > max_serial) return std::nullopt;
    return Date(static_cast<std::int32_t>(days));
}

Date Date::retreat(std::int32_t n, TimeUnit unit) const {
    // The lowest 32-bit value has no positive counterpart, so negating it would overflow.
    if (n == std::numeric_limits<std::int32_t>::min()) raise_internal_fault("valid month count");
    return advance(-n, unit);
}

Date Date::add_days(std::int64_t n) const {
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 86400;
    // Keeps the sum below far from the 64-bit limits; checked_serial then applies the much
    // narrower date range.
    if (n > limit || n < -limit) raise_internal_fault("valid day count");
    return checked_serial(days_ + n);
}

Date Date::subtract_days(std::int64_t n) const {
    if (n == std::numeric_limits<std::int64_t>::min()) raise_internal_fault("valid day count");
    return add_days(-n);
}

std::ostream& operator<<(std::ostream& out, Date date) { return out << date.to_string(); }

}  // namespace corvane
