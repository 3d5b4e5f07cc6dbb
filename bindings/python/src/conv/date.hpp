// The date argument converter: a "YYYY-MM-DD" text, or any object whose `year`,
// `month` and `day` attributes are integers (datetime.date, datetime.datetime).
// Refusals are CorvaneError: the date-parsing error's text for a text that is no
// date, else "invalid date: expected a Date, 'YYYY-MM-DD' string or
// datetime.date, got <type name>".
#pragma once

#include <Python.h>

#include "time/date.hpp"

namespace corvane::py {

Date date_from_py(PyObject* value);

}  // namespace corvane::py
