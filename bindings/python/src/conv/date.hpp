// The date argument converter: a Date object, a "YYYY-MM-DD" text, or any object
// whose `year`, `month` and `day` attributes are integers (datetime.date,
// datetime.datetime; the time of day is ignored). Refusals are CorvaneError: the
// date-parsing error's text for a text that is no date, else "invalid date:
// expected a Date, 'YYYY-MM-DD' string or datetime.date, got <type name>". A text
// that is no date is named in the message ("... in '2025-02-30'").
#pragma once

#include <Python.h>

#include <string_view>

#include "foundation/errors/result.hpp"
#include "time/date.hpp"

namespace corvane::py {

Date date_from_py(PyObject* value);

// date_from_py for a constructor's parameter: a refusal also carries the note
// "while processing '<parameter>'", as the number parameters' refusals do.
Date date_argument(PyObject* value, const char* parameter);

// Date::parse_with_format, refusing the no-date value as out of range: no date a
// user gives ever stands for "no date".
Result<Date> parse_user_date(std::string_view text, std::string_view format = "%Y-%m-%d");

// "2025-03-07", "-0044-03-15": the year zero-padded to four digits with its sign
// in front, month and day to two; the text the "%Y-%m-%d" pattern reads back.
std::string iso_text(long long year, long long month, long long day);

}  // namespace corvane::py
