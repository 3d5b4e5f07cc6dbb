#include "time/date.hpp"

#include <array>
#include <cctype>
#include <limits>
#include <optional>

#include "core/errors/internal_fault.hpp"

namespace corvane {

namespace {

struct Civil {
    std::int64_t year;
    std::uint32_t month;
    std::uint32_t day;
};

// Days since 1970-01-01 of a civil date, and back (era-based Gregorian algorithm,
// exact for every 64-bit year we can reach).
constexpr std::int64_t days_from_civil(std::int64_t y, std::uint32_t m, std::uint32_t d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = m > 2 ? m - 3 : m + 9;
    const std::int64_t doy = (153 * mp + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

constexpr Civil civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const auto d = static_cast<std::uint32_t>(doy - (153 * mp + 2) / 5 + 1);
    const auto m = static_cast<std::uint32_t>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

constexpr std::int64_t min_serial = days_from_civil(Date::min_year, 1, 1);
constexpr std::int64_t max_serial = days_from_civil(Date::max_year, 12, 31);
static_assert(min_serial == -96465292, "the no-date value is the first supported day");

constexpr std::array<std::uint32_t, 12> month_lengths = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr std::array<std::string_view, 12> month_names = {"January", "February", "March",     "April",
                                                          "May",     "June",     "July",      "August",
                                                          "September", "October", "November", "December"};

Date checked_serial(std::int64_t days) {
    if (days < min_serial || days > max_serial) raise_internal_fault("date out of range");
    return Date::from_serial(static_cast<std::int32_t>(days));
}

// A month-based move: the day of month is kept and clamped to the target month.
Date add_months(Date d, std::int64_t months) {
    const std::int64_t index = static_cast<std::int64_t>(d.year()) * 12 + (d.month() - 1) + months;
    std::int64_t year = index / 12;
    std::int64_t month0 = index % 12;
    if (month0 < 0) {
        month0 += 12;
        year -= 1;
    }
    if (year < Date::min_year || year > Date::max_year) raise_internal_fault("date out of range");
    const auto y = static_cast<std::int32_t>(year);
    const auto m = static_cast<std::uint32_t>(month0 + 1);
    const std::uint32_t day = std::min(d.day(), Date::days_in_month(y, m));
    return Date::from_ymd(y, m, day);
}

// ---- parsing ---------------------------------------------------------------

struct Fields {
    std::optional<std::int64_t> year;
    std::optional<std::int64_t> month;
    std::optional<std::int64_t> day;
};

using Kind = DateParseErrorKind;

// Reads between min and max ASCII digits from the front of s.
std::optional<Kind> read_number(std::string_view& s, std::size_t min, std::size_t max, std::int64_t& out) {
    std::size_t n = 0;
    while (n < s.size() && n < max && std::isdigit(static_cast<unsigned char>(s[n]))) ++n;
    if (n < min) return s.empty() ? Kind::TooShort : Kind::Invalid;
    std::int64_t value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int digit = s[i] - '0';
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return Kind::OutOfRange;
        value = value * 10 + digit;
    }
    s.remove_prefix(n);
    out = value;
    return std::nullopt;
}

std::optional<Kind> set_field(std::optional<std::int64_t>& field, std::int64_t value) {
    if (field && *field != value) return Kind::Impossible;
    field = value;
    return std::nullopt;
}

std::optional<Kind> read_year(std::string_view& s, Fields& f) {
    std::int64_t v = 0;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        const bool negative = s[0] == '-';
        s.remove_prefix(1);
        if (auto e = read_number(s, 1, std::numeric_limits<std::size_t>::max(), v)) return e;
        if (negative) v = -v;
    } else if (auto e = read_number(s, 1, 4, v)) {
        return e;
    }
    return set_field(f.year, v);
}

std::optional<Kind> read_month_name(std::string_view& s, Fields& f) {
    auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    auto starts_with = [&](std::string_view text, std::string_view word) {
        if (text.size() < word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i)
            if (lower(text[i]) != lower(word[i])) return false;
        return true;
    };
    if (s.size() < 3) return s.empty() ? Kind::TooShort : Kind::Invalid;
    for (std::size_t m = 0; m < month_names.size(); ++m) {
        const std::string_view full = month_names[m];
        if (!starts_with(s, full.substr(0, 3))) continue;
        s.remove_prefix(starts_with(s, full) ? full.size() : 3);
        return set_field(f.month, static_cast<std::int64_t>(m + 1));
    }
    return Kind::Invalid;
}

std::optional<Kind> parse_fields(std::string_view s, std::string_view format, Fields& f) {
    // The whole format is checked first: an unknown specifier is reported as such
    // whatever the text.
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        if (++i == format.size()) return Kind::BadFormat;
        if (std::string_view("YmdeybBh%").find(format[i]) == std::string_view::npos) return Kind::BadFormat;
    }
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        std::optional<Kind> e;
        std::int64_t v = 0;
        if (c != '%') {
            if (s.empty()) return Kind::TooShort;
            if (s[0] != c) return Kind::Invalid;
            s.remove_prefix(1);
            continue;
        }
        switch (format[++i]) {
            case 'Y': e = read_year(s, f); break;
            case 'm':
                if (!(e = read_number(s, 1, 2, v))) e = (v < 1 || v > 12) ? Kind::OutOfRange : set_field(f.month, v);
                break;
            case 'd':
            case 'e':
                if (!(e = read_number(s, 1, 2, v))) e = (v < 1 || v > 31) ? Kind::OutOfRange : set_field(f.day, v);
                break;
            case 'y':
                if (!(e = read_number(s, 1, 2, v))) e = set_field(f.year, v < 70 ? 2000 + v : 1900 + v);
                break;
            case 'b':
            case 'B':
            case 'h': e = read_month_name(s, f); break;
            case '%':
                if (s.empty()) return Kind::TooShort;
                if (s[0] != '%') return Kind::Invalid;
                s.remove_prefix(1);
                break;
        }
        if (e) return e;
    }
    if (!s.empty()) return Kind::TooLong;
    return std::nullopt;
}

void append_padded(std::string& out, std::int64_t value, std::size_t width, char pad) {
    const std::string digits = std::to_string(value);
    if (digits.size() < width) out.append(width - digits.size(), pad);
    out += digits;
}

void append_year(std::string& out, std::int32_t year) {
    if (year < 0) {
        out += '-';
        append_padded(out, -static_cast<std::int64_t>(year), 4, '0');
    } else {
        if (year > 9999) out += '+';
        append_padded(out, year, 4, '0');
    }
}

}  // namespace

Date Date::from_ymd(std::int32_t year, std::uint32_t month, std::uint32_t day) {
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

Result<Date> Date::parse_with_format(std::string_view text, std::string_view format) {
    // %F is shorthand for %Y-%m-%d.
    std::string expanded;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == 'F') {
                expanded += "%Y-%m-%d";
            } else {
                expanded += format.substr(i, 2);
            }
            ++i;
        } else {
            expanded += format[i];
        }
    }
    Fields f;
    if (auto e = parse_fields(text, expanded, f)) return CoreError::date_parsing(*e);
    if (!f.year || !f.month || !f.day) return CoreError::date_parsing(Kind::NotEnough);
    if (*f.year < min_year || *f.year > max_year) return CoreError::date_parsing(Kind::OutOfRange);
    const auto y = static_cast<std::int32_t>(*f.year);
    const auto m = static_cast<std::uint32_t>(*f.month);
    const auto d = static_cast<std::uint32_t>(*f.day);
    if (d > days_in_month(y, m)) return CoreError::date_parsing(Kind::OutOfRange);
    return from_ymd(y, m, d);
}

Result<Date> Date::parse(std::string_view text) { return parse_with_format(text, "%Y-%m-%d"); }

std::string Date::to_string() const {
    const Civil c = civil_from_days(days_);
    std::string out;
    out.reserve(10);
    append_year(out, static_cast<std::int32_t>(c.year));
    out += '-';
    append_padded(out, c.month, 2, '0');
    out += '-';
    append_padded(out, c.day, 2, '0');
    return out;
}

std::string Date::format(std::string_view format) const {
    const Civil c = civil_from_days(days_);
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 == format.size()) {
            out += format[i];
            continue;
        }
        switch (const char conversion = format[++i]) {
            case 'Y': append_year(out, static_cast<std::int32_t>(c.year)); break;
            case 'm': append_padded(out, c.month, 2, '0'); break;
            case 'd': append_padded(out, c.day, 2, '0'); break;
            case 'e': append_padded(out, c.day, 2, ' '); break;
            case 'y': append_padded(out, ((c.year % 100) + 100) % 100, 2, '0'); break;
            case 'b':
            case 'h': out += month_names[c.month - 1].substr(0, 3); break;
            case 'B': out += month_names[c.month - 1]; break;
            case 'F': out += to_string(); break;
            case '%': out += '%'; break;
            default:
                out += '%';
                out += conversion;
        }
    }
    return out;
}

std::int32_t Date::year() const { return static_cast<std::int32_t>(civil_from_days(days_).year); }
std::uint32_t Date::month() const { return civil_from_days(days_).month; }
std::uint32_t Date::day() const { return civil_from_days(days_).day; }

std::chrono::weekday Date::weekday() const {
    // 1970-01-01 was a Thursday (4 in the Sunday-based encoding).
    const std::int64_t w = (static_cast<std::int64_t>(days_) % 7 + 11) % 7;
    return std::chrono::weekday(static_cast<unsigned>(w));
}

std::uint32_t Date::day_of_year() const {
    const Civil c = civil_from_days(days_);
    std::uint32_t total = c.day;
    for (std::uint32_t m = 1; m < c.month; ++m) total += days_in_month(static_cast<std::int32_t>(c.year), m);
    return total;
}

std::uint32_t Date::days_in_month() const {
    const Civil c = civil_from_days(days_);
    return days_in_month(static_cast<std::int32_t>(c.year), c.month);
}

bool Date::is_leap_year(std::int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::uint32_t Date::days_in_month(std::int32_t year, std::uint32_t month) {
    CORVANE_ASSERT(month >= 1 && month <= 12, "valid month");
    return month == 2 && is_leap_year(year) ? 29 : month_lengths[month - 1];
}

Date Date::end_of_month(Date d) {
    const Civil c = civil_from_days(d.days_);
    return from_ymd(static_cast<std::int32_t>(c.year), c.month, days_in_month(static_cast<std::int32_t>(c.year), c.month));
}

Date Date::nth_weekday(std::uint32_t n, std::uint8_t weekday, std::uint32_t month, std::int32_t year) {
    const Date first = from_ymd(year, month, 1);
    const std::int64_t f = first.weekday().c_encoding() + 1;  // 1 = Sunday ... 7 = Saturday
    const std::int64_t w = weekday;
    const std::int64_t skip = w >= f ? std::int64_t(n) - 1 : std::int64_t(n);
    const std::int64_t day = 1 + w + 7 * skip - f;
    if (day < 0) raise_internal_fault("valid day for nth weekday");
    if (day == 0 || day > days_in_month(year, month)) raise_internal_fault("valid date for nth weekday");
    return from_ymd(year, month, static_cast<std::uint32_t>(day));
}

Date Date::advance(std::int32_t n, TimeUnit unit) const {
    switch (unit) {
        case TimeUnit::Days: return add_days(n);
        case TimeUnit::Weeks: return add_days(7 * static_cast<std::int64_t>(n));
        case TimeUnit::Months: return add_months(*this, n);
        case TimeUnit::Years:
            if (n > std::numeric_limits<std::int32_t>::max() / 12 || n < std::numeric_limits<std::int32_t>::min() / 12)
                raise_internal_fault("valid year count");
            return add_months(*this, 12 * static_cast<std::int64_t>(n));
    }
    raise_internal_fault("valid time unit");
}

Date Date::retreat(std::int32_t n, TimeUnit unit) const {
    if (n == std::numeric_limits<std::int32_t>::min()) raise_internal_fault("valid month count");
    return advance(-n, unit);
}

Date Date::add_days(std::int64_t n) const {
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 86400;
    if (n > limit || n < -limit) raise_internal_fault("valid day count");
    return checked_serial(days_ + n);
}

Date Date::subtract_days(std::int64_t n) const {
    if (n == std::numeric_limits<std::int64_t>::min()) raise_internal_fault("valid day count");
    return add_days(-n);
}

std::ostream& operator<<(std::ostream& out, Date date) { return out << date.to_string(); }

}  // namespace corvane
