// The Scenario class: one shock to the quotes matching a target (a full quote
// identifier or "_"-separated segments), absolute or relative. Built by its
// constructor (type defaults to Absolute) or from a dict ("scenario", no default
// for the type).
#pragma once

#include <Python.h>

#include "quotes/scenario.hpp"

namespace corvane::py {

PyTypeObject* scenario_type();

// The scenario held by a Scenario object (precondition: an instance).
Scenario scenario_value(PyObject* value);

}  // namespace corvane::py
