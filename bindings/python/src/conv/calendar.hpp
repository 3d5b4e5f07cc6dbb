// The calendar argument converter: a Calendar object (copied whole, its extra
// holidays and business days included) or a calendar name, matched exactly. A
// name that is no calendar raises the native error as CorvaneError; any other
// object is a TypeError.
#pragma once

#include <Python.h>

#include "time/calendar.hpp"

namespace corvane::py {

Calendar calendar_from_py(PyObject* value);

}  // namespace corvane::py
