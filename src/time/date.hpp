// Date: a day of the proleptic Gregorian calendar, without time of day or zone.
// Stored as a signed count of days since 1970-01-01 (32 bits), which makes
// comparisons, day arithmetic and table look-ups by `serial()` trivial. The civil
// conversion is our own so that the whole supported range (years -262143 to
// 262142, wider than std::chrono::year) works; `civil()` is the one conversion
// from a serial to year, month and day, and code that needs several of them
// calls it once.
//
// `Date::null()` (January 1 of -262143) stands for "no date set" inside records;
// for arithmetic it is an ordinary date below every other.
#pragma once

#include <chrono>
#include <compare>
#include <optional>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "foundation/errors/result.hpp"
#include "time/period.hpp"

namespace corvane {

// The civil fields of a date, from one conversion.
struct CivilDate {
    std::int32_t year;
    std::uint32_t month;  // 1 to 12
    std::uint32_t day;    // 1 to 31

    // 1 for 1 January, up to 365 or 366.
    std::uint32_t day_of_year() const;
};

class Date {
public:
    static constexpr std::int32_t min_year = -262143;
    static constexpr std::int32_t max_year = 262142;

    // The no-date value.
    constexpr Date() = default;
    static constexpr Date null() { return Date(); }

    // A valid date; an invalid triple is an internal fault "Invalid date: y-m-d".
    static Date from_ymd(std::int32_t year, std::uint32_t month, std::uint32_t day);
    // Days since 1970-01-01; an out-of-range count is an internal fault.
    static Date from_serial(std::int32_t days);
    static Date from_sys_days(std::chrono::sys_days days);

    // Parses with a strftime-style format ("%Y-%m-%d" everywhere in the system);
    // every date specifier of strptime is read (time fields are a bad format).
    // Failures are DateParsing errors carrying the reason.
    static Result<Date> parse_with_format(std::string_view text, std::string_view format);
    // parse_with_format(text, "%Y-%m-%d").
    static Result<Date> parse(std::string_view text);

    // "%Y-%m-%d", e.g. "2025-11-11".
    std::string to_string() const;
    // Formats with every date specifier of strftime; a specifier that is not a
    // date field (a time, a zone, an unknown letter) is an InvalidValue error.
    Result<std::string> format(std::string_view format) const;

    std::int32_t serial() const { return days_; }
    std::chrono::sys_days to_sys_days() const { return std::chrono::sys_days(std::chrono::days(days_)); }
    bool is_null() const { return *this == null(); }

    CivilDate civil() const;
    std::int32_t year() const { return civil().year; }
    std::uint32_t month() const { return civil().month; }
    std::uint32_t day() const { return civil().day; }
    std::chrono::weekday weekday() const;

    std::uint32_t day_of_year() const { return civil().day_of_year(); }
    bool is_leap_year() const { return is_leap_year(year()); }
    std::uint32_t days_in_month() const;
    static constexpr bool is_leap_year(std::int32_t year) {
        return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    }
    static std::uint32_t days_in_month(std::int32_t year, std::uint32_t month);

    // The last calendar day of the month of d.
    static Date end_of_month(Date d);
    // `months` months after the civil date, its day kept and clamped to the target
    // month, or that month's last day with `to_month_end`; outside the supported
    // years an internal fault.
    static Date months_after(const CivilDate& from, std::int64_t months, bool to_month_end = false);
    // The n-th weekday (1 = Sunday ... 7 = Saturday) of the month; n out of range
    // for the month is an internal fault.
    static Date nth_weekday(std::uint32_t n, std::uint8_t weekday, std::uint32_t month, std::int32_t year);

    // Calendar arithmetic; months clamp the day to the target month's length
    // (2024-01-31 + 1M = 2024-02-29), years are twelve months. A move that leaves the
    // supported years is an internal fault: input is checked with `moved` first.
    Date advance(std::int32_t n, TimeUnit unit) const;
    // The same move, or none when it leaves the supported years.
    std::optional<Date> moved(std::int64_t n, TimeUnit unit) const;
    Date retreat(std::int32_t n, TimeUnit unit) const;
    Date add_period(const Period& period) const { return advance(period.length, period.units); }
    Date add_days(std::int64_t n) const;
    Date subtract_days(std::int64_t n) const;
    Date& add_days_in_place(std::int64_t n) { return *this = add_days(n); }
    Date& subtract_days_in_place(std::int64_t n) { return *this = subtract_days(n); }

    // a - b in whole days (positive when a is later).
    static std::int64_t days_between(Date a, Date b) {
        return static_cast<std::int64_t>(a.days_) - static_cast<std::int64_t>(b.days_);
    }

    friend constexpr bool operator==(Date a, Date b) = default;
    friend constexpr auto operator<=>(Date a, Date b) = default;

private:
    constexpr explicit Date(std::int32_t days) : days_(days) {}

    static constexpr std::int32_t null_serial = -96465292;  // -262143-01-01
    std::int32_t days_ = null_serial;
};

std::ostream& operator<<(std::ostream& out, Date date);

}  // namespace corvane
