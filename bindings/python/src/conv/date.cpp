#include "conv/date.hpp"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "kit/args.hpp"
#include "kit/errors.hpp"
#include "records/codecs.hpp"
#include "values/date.hpp"

namespace corvane::py {

namespace {

// "YYYY-MM-DD" of a year from 1000 to 9999 and a day of its month, read directly;
// any other text goes through the parser (which reads these alike).
std::optional<Date> plain_iso_date(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || text[0] < '1' || text[0] > '9') return std::nullopt;
    unsigned digits[8];
    std::size_t k = 0;
    for (std::size_t i = 0; i < 10; ++i) {
        if (i == 4 || i == 7) continue;
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        digits[k++] = static_cast<unsigned>(text[i] - '0');
    }
    const auto year = static_cast<std::int32_t>(digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3]);
    const unsigned month = digits[4] * 10 + digits[5];
    const unsigned day = digits[6] * 10 + digits[7];
    if (month < 1 || month > 12 || day < 1 || day > Date::days_in_month(year, month)) return std::nullopt;
    return Date::from_ymd(year, month, day);
}

// A refusal names the text, and the form it is read in where the text is not of it:
// "Date parsing error: input contains invalid characters in '06/01/2030' (YYYY-MM-DD)".
Date parse_iso(std::string_view text) {
    if (const std::optional<Date> date = plain_iso_date(text)) return *date;
    Result<Date> date = parse_user_date(text);
    if (!date) raise_corvane_error(records::date_refusal(date.error(), text));
    return *date;
}

// The attribute as an integer, or none when it is missing or no int (its own
// error is dropped: the caller refuses the whole object).
std::optional<long long> integer_attribute(PyObject* value, const char* name) {
    PyObject* attribute = PyObject_GetAttrString(value, name);
    if (attribute == nullptr) {
        PyErr_Clear();
        return std::nullopt;
    }
    long long result = -1;
    if (PyLong_Check(attribute)) result = PyLong_AsLongLong(attribute);
    bool ok = PyLong_Check(attribute) && !(result == -1 && PyErr_Occurred());
    PyErr_Clear();
    Py_DECREF(attribute);
    if (!ok) return std::nullopt;
    return result;
}

std::string padded(long long number, int width) {
    std::string digits = std::to_string(number < 0 ? -static_cast<unsigned long long>(number)
                                                   : static_cast<unsigned long long>(number));
    if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
    return number < 0 ? "-" + digits : digits;
}

}  // namespace

Result<Date> parse_user_date(std::string_view text, std::string_view format) {
    Result<Date> date = Date::parse_with_format(text, format);
    if (date && date->is_null()) return CoreError::date_parsing(DateParseErrorKind::OutOfRange);
    return date;
}

std::string iso_text(long long year, long long month, long long day) {
    return padded(year, 4) + "-" + padded(month, 2) + "-" + padded(day, 2);
}

Date date_from_py(PyObject* value) {
    if (DateClass::is_instance(value)) return DateClass::extract(value);
    if (PyUnicode_Check(value)) return parse_iso(utf8_text(value));
    auto year = integer_attribute(value, "year");
    auto month = year ? integer_attribute(value, "month") : std::nullopt;
    auto day = month ? integer_attribute(value, "day") : std::nullopt;
    bool in_range = day && *year >= INT32_MIN && *year <= INT32_MAX && *month >= 0 && *month <= UINT32_MAX &&
                    *day >= 0 && *day <= UINT32_MAX;
    if (!in_range)
        raise_corvane_error("invalid date: expected a Date, 'YYYY-MM-DD' string or datetime.date, got " +
                            type_name(value));
    return parse_iso(iso_text(*year, *month, *day));
}

Date date_argument(PyObject* value, const char* parameter) {
    try {
        return date_from_py(value);
    } catch (const PythonErrorSet&) {
        add_argument_note(parameter);
        throw;
    }
}

}  // namespace corvane::py
