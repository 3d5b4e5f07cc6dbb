// The Period class: an immutable Python object holding one native period (a
// signed length and a unit, never normalised: 12 months stay 12 months). Periods
// compare for equality only and are unhashable.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include "time/period.hpp"

namespace corvane::py {

class PeriodClass {
public:
    struct Payload {
        Period period;
    };

    static PyTypeObject* type_object();
    static bool is_instance(PyObject* value);
    // The native period of a Period object (precondition: is_instance).
    static Period extract(PyObject* value);
    static nanobind::object create(Period period);
};

}  // namespace corvane::py
