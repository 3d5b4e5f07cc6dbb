// The Calendar class: a Python object holding one native business-day calendar,
// built from its name. Methods only read the calendar (under a shared borrow);
// equality and hash are identity.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include "kit/borrow.hpp"
#include "time/calendar.hpp"

namespace corvane::py {

class CalendarClass {
public:
    struct Payload {
        Calendar calendar;
        BorrowState borrow;
    };

    static PyTypeObject* type_object();
    static bool is_instance(PyObject* value);
    // A copy of the calendar of a Calendar object (precondition: is_instance).
    static Calendar extract(PyObject* value);
    static nanobind::object create(Calendar calendar);
};

}  // namespace corvane::py
