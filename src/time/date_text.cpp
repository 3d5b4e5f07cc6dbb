// Date texts: the "%Y-%m-%d" form and the strftime/strptime date specifiers.
//
// Formatting renders every date field of strftime in the C locale: %a %A %b %B %h
// %C %d %D %e %F %g %G %j %m %n %t %u %U %V %w %W %x %y %Y %% and the E and O
// modifiers on the letters that take them. Anything else (times, zones, unknown
// letters, a lone '%') is refused.
//
// Parsing reads the same specifiers as strptime: names in any case, abbreviated or
// full; %n and %t skip any white space; a field given twice must agree. The date
// comes from year, month and day, else from year and day of year, else from year,
// week number (%U or %W) and weekday, else from ISO year, ISO week and weekday;
// every other field read must agree with it ("no possible date").

#include <array>
#include <cctype>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "time/date.hpp"
#include "time/floor_division.hpp"

namespace corvane {

namespace {

using ErrorKind = DateParseErrorKind;

constexpr std::array<std::string_view, 12> month_names = {"January", "February", "March",     "April",
                                                          "May",     "June",     "July",      "August",
                                                          "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> weekday_names = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                           "Thursday", "Friday", "Saturday"};

// Weekday 0 = Sunday ... 6 = Saturday.
std::uint32_t sunday_weekday(Date date) { return date.weekday().c_encoding(); }

// The ISO 8601 week-based year and week (1 to 53) of a date: weeks start on
// Monday and week 1 holds the year's first Thursday.
struct IsoWeek {
    std::int64_t year;
    std::int64_t week;
};

std::int64_t days_in_year(std::int64_t year) { return Date::is_leap_year(static_cast<std::int32_t>(year)) ? 366 : 365; }

// The serial of the Monday that starts ISO week 1 of `year` (the week of 4 January).
std::int64_t iso_week_one(std::int64_t year) {
    const std::int64_t january_4 = Date::from_ymd(static_cast<std::int32_t>(year), 1, 4).serial();
    // 1970-01-01 was a Thursday: Monday-based weekday 0 = Monday.
    const std::int64_t monday_index = floor_mod(january_4 + 3, 7);
    return january_4 - monday_index;
}

IsoWeek iso_week(Date date) {
    const CivilDate c = date.civil();
    const std::int64_t yday = c.day_of_year();                             // 1-based
    const std::int64_t iso_weekday = (sunday_weekday(date) + 6) % 7 + 1;  // 1 = Monday
    const std::int64_t week = (yday - iso_weekday + 10) / 7;
    // Weekday of 1 January (0 = Monday), of this year and of the one before.
    const std::int64_t january_1 = floor_mod(iso_weekday - yday, 7);
    const auto weeks_in = [](std::int64_t year, std::int64_t first_weekday) -> std::int64_t {
        // 53 weeks when the year starts on a Thursday, or on a Wednesday in a leap year.
        return first_weekday == 3 || (first_weekday == 2 && days_in_year(year) == 366) ? 53 : 52;
    };
    if (week < 1) {
        const std::int64_t previous = c.year - 1;
        return {previous, weeks_in(previous, floor_mod(january_1 - days_in_year(previous), 7))};
    }
    if (week > weeks_in(c.year, january_1)) return {c.year + 1, 1};
    return {c.year, week};
}

// ---- formatting --------------------------------------------------------------

void append_padded(std::string& out, std::int64_t value, std::size_t width, char pad) {
    if (value < 0) {
        out += '-';
        value = -value;
    }
    const std::string digits = std::to_string(value);
    if (digits.size() < width) out.append(width - digits.size(), pad);
    out += digits;
}

void append_year(std::string& out, std::int64_t year) {
    if (year > 9999) out += '+';
    append_padded(out, year, 4, '0');
}

CoreError not_a_date_field(std::string_view specifier) {
    return CoreError::invalid_value("unsupported date format specifier '" + std::string(specifier) +
                                    "': not a date field");
}

// Whether `letter` takes the E or O modifier as a date field.
bool takes_modifier(char modifier, char letter) {
    const std::string_view letters = modifier == 'E' ? "CxyY" : "deumUVwWy";
    return letters.find(letter) != std::string_view::npos;
}

// ---- parsing -------------------------------------------------------------------

struct Fields {
    std::optional<std::int64_t> year;     // %Y
    std::optional<std::int64_t> century;  // %C
    std::optional<std::int64_t> year2;    // %y
    std::optional<std::int64_t> month;
    std::optional<std::int64_t> day;
    std::optional<std::int64_t> day_of_year;
    std::optional<std::int64_t> weekday;  // 0 = Sunday
    std::optional<std::int64_t> sunday_week;
    std::optional<std::int64_t> monday_week;
    std::optional<std::int64_t> iso_year;   // %G
    std::optional<std::int64_t> iso_year2;  // %g
    std::optional<std::int64_t> iso_week;
};

// Reads between min and max ASCII digits from the front of s.
std::optional<ErrorKind> read_number(std::string_view& s, std::size_t min, std::size_t max, std::int64_t& out) {
    std::size_t n = 0;
    while (n < s.size() && n < max && std::isdigit(static_cast<unsigned char>(s[n]))) ++n;
    if (n < min) return s.empty() ? ErrorKind::TooShort : ErrorKind::Invalid;
    std::int64_t value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int digit = s[i] - '0';
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return ErrorKind::OutOfRange;
        value = value * 10 + digit;
    }
    s.remove_prefix(n);
    out = value;
    return std::nullopt;
}

std::optional<ErrorKind> set_field(std::optional<std::int64_t>& field, std::int64_t value) {
    if (field && *field != value) return ErrorKind::Impossible;
    field = value;
    return std::nullopt;
}

// A number in [low, high] into `field`.
std::optional<ErrorKind> read_field(std::string_view& s, std::size_t max_digits, std::int64_t low, std::int64_t high,
                               std::optional<std::int64_t>& field) {
    std::int64_t v = 0;
    if (auto e = read_number(s, 1, max_digits, v)) return e;
    if (v < low || v > high) return ErrorKind::OutOfRange;
    return set_field(field, v);
}

// A year: an optional sign with any number of digits, else up to four digits. A
// plus sign leads only a year past 9999, as dates are written: "+2025" is no year.
std::optional<ErrorKind> read_year(std::string_view& s, std::optional<std::int64_t>& field) {
    std::int64_t v = 0;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        const bool negative = s[0] == '-';
        s.remove_prefix(1);
        if (auto e = read_number(s, 1, std::numeric_limits<std::size_t>::max(), v)) return e;
        if (!negative && v <= 9999) return ErrorKind::Invalid;
        if (negative) v = -v;
    } else if (auto e = read_number(s, 1, 4, v)) {
        return e;
    }
    return set_field(field, v);
}

// One of `names`, full or by its first three letters, in any case; its index.
template <std::size_t N>
std::optional<ErrorKind> read_name(std::string_view& s, const std::array<std::string_view, N>& names, std::int64_t& index) {
    auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    auto starts_with = [&](std::string_view text, std::string_view word) {
        if (text.size() < word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i)
            if (lower(text[i]) != lower(word[i])) return false;
        return true;
    };
    if (s.size() < 3) return s.empty() ? ErrorKind::TooShort : ErrorKind::Invalid;
    for (std::size_t i = 0; i < N; ++i) {
        const std::string_view full = names[i];
        if (!starts_with(s, full.substr(0, 3))) continue;
        s.remove_prefix(starts_with(s, full) ? full.size() : 3);
        index = static_cast<std::int64_t>(i);
        return std::nullopt;
    }
    return ErrorKind::Invalid;
}

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The format with its shorthands spelt out and the E/O modifiers dropped; none when
// it holds a specifier that is not a date field.
std::optional<std::string> expanded_format(std::string_view format) {
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        if (++i == format.size()) return std::nullopt;
        char letter = format[i];
        if (letter == 'E' || letter == 'O') {
            if (i + 1 == format.size() || !takes_modifier(letter, format[i + 1])) return std::nullopt;
            letter = format[++i];
        }
        switch (letter) {
            case 'D':
            case 'x': out += "%m/%d/%y"; break;
            case 'F': out += "%Y-%m-%d"; break;
            case 'h': out += "%b"; break;
            default:
                if (std::string_view("aAbBCdegGjmntuUVwWyY%").find(letter) == std::string_view::npos)
                    return std::nullopt;
                out += '%';
                out += letter;
        }
    }
    return out;
}

std::optional<ErrorKind> parse_fields(std::string_view s, std::string_view format, Fields& f) {
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%') {
            if (s.empty()) return ErrorKind::TooShort;
            if (s[0] != c) return ErrorKind::Invalid;
            s.remove_prefix(1);
            continue;
        }
        std::optional<ErrorKind> e;
        std::int64_t v = 0;
        switch (format[++i]) {
            case 'Y': e = read_year(s, f.year); break;
            case 'G': e = read_year(s, f.iso_year); break;
            case 'C':
                if (!(e = read_number(s, 1, 2, v))) e = set_field(f.century, v);
                break;
            case 'y': e = read_field(s, 2, 0, 99, f.year2); break;
            case 'g': e = read_field(s, 2, 0, 99, f.iso_year2); break;
            case 'm': e = read_field(s, 2, 1, 12, f.month); break;
            case 'e':
                if (!s.empty() && s[0] == ' ') s.remove_prefix(1);
                [[fallthrough]];
            case 'd': e = read_field(s, 2, 1, 31, f.day); break;
            case 'j': e = read_field(s, 3, 1, 366, f.day_of_year); break;
            case 'U': e = read_field(s, 2, 0, 53, f.sunday_week); break;
            case 'W': e = read_field(s, 2, 0, 53, f.monday_week); break;
            case 'V': e = read_field(s, 2, 1, 53, f.iso_week); break;
            case 'w': e = read_field(s, 1, 0, 6, f.weekday); break;
            case 'u':
                if (!(e = read_number(s, 1, 1, v))) e = (v < 1 || v > 7) ? ErrorKind::OutOfRange : set_field(f.weekday, v % 7);
                break;
            case 'a':
            case 'A':
                if (!(e = read_name(s, weekday_names, v))) e = set_field(f.weekday, v);
                break;
            case 'b':
            case 'B':
                if (!(e = read_name(s, month_names, v))) e = set_field(f.month, v + 1);
                break;
            case 'n':
            case 't':
                while (!s.empty() && is_space(s[0])) s.remove_prefix(1);
                break;
            case '%':
                if (s.empty()) return ErrorKind::TooShort;
                if (s[0] != '%') return ErrorKind::Invalid;
                s.remove_prefix(1);
                break;
        }
        if (e) return e;
    }
    if (!s.empty()) return ErrorKind::TooLong;
    return std::nullopt;
}

// A two-digit year with its century, or in 1969 to 2068 without one.
std::int64_t full_year(std::optional<std::int64_t> century, std::int64_t two_digits) {
    if (century) return *century * 100 + two_digits;
    return two_digits < 69 ? 2000 + two_digits : 1900 + two_digits;
}

bool in_range(std::int64_t year) { return year >= Date::min_year && year <= Date::max_year; }

// The date the fields name, or why there is none.
Result<Date> resolve(const Fields& f) {
    std::optional<std::int64_t> year = f.year;
    if (f.year2) {
        const std::int64_t from_two = full_year(f.century, *f.year2);
        if (year && *year != from_two) return CoreError::date_parsing(ErrorKind::Impossible);
        year = from_two;
    } else if (f.century && !year) {
        return CoreError::date_parsing(ErrorKind::NotEnough);
    }
    std::optional<std::int64_t> iso_year = f.iso_year;
    if (f.iso_year2) {
        const std::int64_t from_two = full_year(f.century, *f.iso_year2);
        if (iso_year && *iso_year != from_two) return CoreError::date_parsing(ErrorKind::Impossible);
        iso_year = from_two;
    }
    if ((year && !in_range(*year)) || (iso_year && !in_range(*iso_year)))
        return CoreError::date_parsing(ErrorKind::OutOfRange);

    std::optional<std::int64_t> serial;
    const auto first_of_year = [&] { return Date::from_ymd(static_cast<std::int32_t>(*year), 1, 1).serial(); };
    if (year && f.month && f.day) {
        const auto y = static_cast<std::int32_t>(*year);
        const auto m = static_cast<std::uint32_t>(*f.month);
        const auto d = static_cast<std::uint32_t>(*f.day);
        if (d > Date::days_in_month(y, m)) return CoreError::date_parsing(ErrorKind::OutOfRange);
        serial = Date::from_ymd(y, m, d).serial();
    } else if (year && f.day_of_year) {
        if (*f.day_of_year > days_in_year(*year)) return CoreError::date_parsing(ErrorKind::OutOfRange);
        serial = first_of_year() + *f.day_of_year - 1;
    } else if (year && f.weekday && (f.sunday_week || f.monday_week)) {
        const std::int64_t first = first_of_year();
        const std::int64_t first_weekday = floor_mod(first + 4, 7);  // 0 = Sunday
        // Week 1 starts on the year's first Sunday (%U) or Monday (%W); days before it are week 0.
        if (f.sunday_week) {
            serial = first + (7 - first_weekday) % 7 + 7 * (*f.sunday_week - 1) + *f.weekday;
        } else {
            serial = first + (8 - first_weekday) % 7 + 7 * (*f.monday_week - 1) + (*f.weekday + 6) % 7;
        }
        if (*serial < first || *serial >= first + days_in_year(*year))
            return CoreError::date_parsing(ErrorKind::Impossible);
    } else if (iso_year && f.iso_week && f.weekday) {
        if (*iso_year == Date::max_year) return CoreError::date_parsing(ErrorKind::OutOfRange);
        serial = iso_week_one(*iso_year) + 7 * (*f.iso_week - 1) + (*f.weekday + 6) % 7;
        if (*serial >= iso_week_one(*iso_year + 1)) return CoreError::date_parsing(ErrorKind::Impossible);
    } else {
        return CoreError::date_parsing(ErrorKind::NotEnough);
    }
    if (*serial < Date::null().serial() || *serial > Date::from_ymd(Date::max_year, 12, 31).serial())
        return CoreError::date_parsing(ErrorKind::OutOfRange);
    const Date date = Date::from_serial(static_cast<std::int32_t>(*serial));

    // Every field read agrees with the date.
    const CivilDate c = date.civil();
    const auto differs = [](const std::optional<std::int64_t>& field, std::int64_t actual) {
        return field && *field != actual;
    };
    const std::int64_t weekday = sunday_weekday(date);
    const std::int64_t yday = c.day_of_year() - 1;
    const IsoWeek iso = (iso_year || f.iso_week) ? iso_week(date) : IsoWeek{0, 0};
    if (differs(year, c.year) || differs(f.month, c.month) || differs(f.day, c.day) ||
        differs(f.day_of_year, yday + 1) || differs(f.weekday, weekday) ||
        differs(f.sunday_week, (yday + 7 - weekday) / 7) ||
        differs(f.monday_week, (yday + 7 - (weekday + 6) % 7) / 7) || differs(iso_year, iso.year) ||
        differs(f.iso_week, iso.week))
        return CoreError::date_parsing(ErrorKind::Impossible);
    return date;
}

}  // namespace

Result<Date> Date::parse_with_format(std::string_view text, std::string_view format) {
    const std::optional<std::string> expanded = expanded_format(format);
    if (!expanded) return CoreError::date_parsing(ErrorKind::BadFormat);
    Fields f;
    if (auto e = parse_fields(text, *expanded, f)) return CoreError::date_parsing(*e);
    return resolve(f);
}

Result<Date> Date::parse(std::string_view text) { return parse_with_format(text, "%Y-%m-%d"); }

std::string Date::to_string() const {
    const CivilDate c = civil();
    std::string out;
    out.reserve(10);
    append_year(out, c.year);
    out += '-';
    append_padded(out, c.month, 2, '0');
    out += '-';
    append_padded(out, c.day, 2, '0');
    return out;
}

Result<std::string> Date::format(std::string_view format) const {
    const CivilDate c = civil();
    const std::uint32_t weekday = sunday_weekday(*this);
    const std::int64_t yday = c.day_of_year() - 1;
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        const std::size_t at = i;
        if (++i == format.size()) return not_a_date_field("%");
        char letter = format[i];
        if ((letter == 'E' || letter == 'O') && i + 1 < format.size() && takes_modifier(letter, format[i + 1]))
            letter = format[++i];
        switch (letter) {
            case 'a': out += weekday_names[weekday].substr(0, 3); break;
            case 'A': out += weekday_names[weekday]; break;
            case 'b':
            case 'h': out += month_names[c.month - 1].substr(0, 3); break;
            case 'B': out += month_names[c.month - 1]; break;
            case 'C': append_padded(out, floor_div(c.year, 100), 2, '0'); break;
            case 'd': append_padded(out, c.day, 2, '0'); break;
            case 'e': append_padded(out, c.day, 2, ' '); break;
            case 'D':
            case 'x':
                append_padded(out, c.month, 2, '0');
                out += '/';
                append_padded(out, c.day, 2, '0');
                out += '/';
                append_padded(out, floor_mod(c.year, 100), 2, '0');
                break;
            case 'F': out += to_string(); break;
            case 'g': append_padded(out, floor_mod(iso_week(*this).year, 100), 2, '0'); break;
            case 'G': append_year(out, iso_week(*this).year); break;
            case 'j': append_padded(out, yday + 1, 3, '0'); break;
            case 'm': append_padded(out, c.month, 2, '0'); break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'u': append_padded(out, weekday == 0 ? 7 : weekday, 1, '0'); break;
            case 'U': append_padded(out, (yday + 7 - weekday) / 7, 2, '0'); break;
            case 'V': append_padded(out, iso_week(*this).week, 2, '0'); break;
            case 'w': append_padded(out, weekday, 1, '0'); break;
            case 'W': append_padded(out, (yday + 7 - (weekday + 6) % 7) / 7, 2, '0'); break;
            case 'y': append_padded(out, floor_mod(c.year, 100), 2, '0'); break;
            case 'Y': append_year(out, c.year); break;
            case '%': out += '%'; break;
            default: return not_a_date_field(format.substr(at, i + 1 - at));
        }
    }
    return out;
}

}  // namespace corvane
