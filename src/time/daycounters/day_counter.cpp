#include "time/daycounters/day_counter.hpp"

#include <limits>

#include "foundation/text/readable_text.hpp"
#include "time/daycounters/business252.hpp"

namespace corvane {

namespace {

constexpr DayCounter all_day_counters[] = {DayCounter::Actual360,   DayCounter::Actual365,    DayCounter::Thirty360,
                                           DayCounter::Thirty360US, DayCounter::ActualActual, DayCounter::Business252};

// Counts are divided as 32-bit integers; nothing in the supported range exceeds that.
double to_i32(std::int64_t count) {
    if (count < std::numeric_limits<std::int32_t>::min() || count > std::numeric_limits<std::int32_t>::max())
        raise_internal_fault("day count should fit in i32");
    return static_cast<double>(static_cast<std::int32_t>(count));
}

std::int64_t thirty360_days(const CivilDate& start, std::int64_t d1, const CivilDate& end, std::int64_t d2) {
    return 360 * (static_cast<std::int64_t>(end.year) - start.year) +
           30 * (static_cast<std::int64_t>(end.month) - start.month) + (d2 - d1);
}

// Bond basis: a start on the 31st becomes the 30th, and then an end on the 31st
// too; an end on the 31st also falls to the 30th after a start on the 30th.
std::int64_t thirty360(Date start, Date end) {
    const CivilDate s = start.civil();
    const CivilDate e = end.civil();
    std::int64_t d1 = s.day;
    std::int64_t d2 = e.day;
    if (d1 == 31) {
        d1 = 30;
        if (d2 == 31) d2 = 30;
    } else if (d2 == 31 && d1 == 30) {
        d2 = 30;
    }
    return thirty360_days(s, d1, e, d2);
}

// US rule: as bond basis, plus the last day of February counts as the 30th, for
// the start and, independently, for the end (after the 31st rules).
std::int64_t thirty360_us(Date start, Date end) {
    const CivilDate s = start.civil();
    const CivilDate e = end.civil();
    std::int64_t d1 = s.day;
    std::int64_t d2 = e.day;
    if (d1 == 31) d1 = 30;
    if (d2 == 31 && d1 == 30) d2 = 30;
    if (s.month == 2 && d1 == Date::days_in_month(s.year, 2)) d1 = 30;
    if (e.month == 2 && d2 == Date::days_in_month(e.year, 2)) d2 = 30;
    return thirty360_days(s, d1, e, d2);
}

double days_in_year(std::int32_t year) { return Date::is_leap_year(year) ? 366.0 : 365.0; }

// ISDA actual/actual: each calendar year's days over that year's length.
double actual_actual(Date start, Date end) {
    const std::int32_t y1 = start.year();
    const std::int32_t y2 = end.year();
    if (y1 > y2) return -actual_actual(end, start);
    if (y1 == y2) return to_i32(Date::days_between(end, start)) / days_in_year(y1);
    const double first = to_i32(Date::days_between(Date::from_ymd(y1 + 1, 1, 1), start)) / days_in_year(y1);
    const double last = to_i32(Date::days_between(end, Date::from_ymd(y2, 1, 1))) / days_in_year(y2);
    return first + static_cast<double>(y2 - y1 - 1) + last;
}

}  // namespace

std::string_view name(DayCounter day_counter) {
    switch (day_counter) {
        case DayCounter::Actual360: return "Actual360";
        case DayCounter::Actual365: return "Actual365";
        case DayCounter::Thirty360: return "Thirty360";
        case DayCounter::Thirty360US: return "Thirty360US";
        case DayCounter::ActualActual: return "ActualActual";
        case DayCounter::Business252: return "Business252";
    }
    return "";
}

Result<DayCounter> day_counter_from_str(std::string_view text) {
    for (DayCounter dc : all_day_counters)
        if (name(dc) == text) return dc;
    return CoreError::invalid_value("Invalid day counter: '" + readable_text(text) + "'");
}

std::int64_t day_count(DayCounter day_counter, Date start, Date end) {
    switch (day_counter) {
        case DayCounter::Actual360:
        case DayCounter::Actual365:
        case DayCounter::ActualActual: return Date::days_between(end, start);
        case DayCounter::Thirty360: return thirty360(start, end);
        case DayCounter::Thirty360US: return thirty360_us(start, end);
        case DayCounter::Business252: return business252_day_count(start, end);
    }
    raise_internal_fault("valid day counter");
}

namespace detail {

double calendar_year_fraction(DayCounter day_counter, Date start, Date end) {
    switch (day_counter) {
        case DayCounter::Actual360: return to_i32(Date::days_between(end, start)) / 360.0;
        case DayCounter::Actual365: return to_i32(Date::days_between(end, start)) / 365.0;
        case DayCounter::Thirty360: return static_cast<double>(thirty360(start, end)) / 360.0;
        case DayCounter::Thirty360US: return static_cast<double>(thirty360_us(start, end)) / 360.0;
        case DayCounter::ActualActual: return actual_actual(start, end);
        case DayCounter::Business252: return to_i32(business252_day_count(start, end)) / 252.0;
    }
    raise_internal_fault("valid day counter");
}

}  // namespace detail

std::ostream& operator<<(std::ostream& out, DayCounter day_counter) { return out << name(day_counter); }

}  // namespace corvane
