// The period argument converter: a Period object, or tenor text such as "5Y",
// "6M" or "1Y6M". Refusals are CorvaneError: "invalid period '<text>': <native
// error>" for text that is no tenor, else "invalid period: expected a Period or
// string like '5Y', got <type name>".
#pragma once

#include <Python.h>

#include <string_view>

#include "time/period.hpp"

namespace corvane::py {

Period period_from_py(PyObject* value);

// Period::from_str; a failure raises "invalid period '<text>': <native error>".
Period period_from_text(std::string_view text);

}  // namespace corvane::py
