// The Date class: an immutable Python object holding one native calendar date.
// Objects never hold the no-date value; every operation that yields a date makes
// a new object. Equality and order are the dates' order in time; the hash is
// SipHash-1-3 (zero keys) of the 4 little-endian bytes of the native value.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include "time/date.hpp"

namespace corvane::py {

class DateClass {
public:
    struct Payload {
        Date date;
    };

    static PyTypeObject* type_object();
    static bool is_instance(PyObject* value);
    // The native date of a Date object (precondition: is_instance).
    static Date extract(PyObject* value);
    // A new Date object; the no-date value is a broken invariant.
    static nanobind::object create(Date date);
};

}  // namespace corvane::py
