// ScriptedProduct: a named product of dated events, each with script code, plus
// its currency, optional discount index and result variable, and its model
// assignments. Every object was built by build_scripted_product, so its events
// parse and no market index has two models. Immutable; not thread-bound.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include "scripting/parsing/scripted_product.hpp"

namespace corvane::py {

class ScriptedProductClass {
public:
    static PyTypeObject* type_object();
    static bool is_instance(PyObject* value);
    // A copy of the held product; `value` must be an instance of the class.
    static ScriptedProduct extract(PyObject* value);
    static nanobind::object create(ScriptedProduct product);
};

// Parses every event's code in order: ValueError "a script must contain at least
// one event" without events; the first parse failure as CorvaneError ("parsing
// script event dated <date>: ...").
ParsedScript parse_scripted_product_events(const ScriptedProduct& product);

// Checks a freshly read product (its name and result variable hold no NUL, its
// events parse, then its model assignments: ValueError "duplicate script model for
// '<index>'") and returns it.
ScriptedProduct build_scripted_product(ScriptedProduct product);

// A product object is copied as it is; anything else is read as the record
// (label "scripted product") and built.
ScriptedProduct scripted_product_from_py(PyObject* value);

}  // namespace corvane::py
