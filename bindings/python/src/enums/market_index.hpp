// The MarketIndex class: a Python object holding one native market index. Unlike
// the enumerations, objects are values: parse and the static constructors make a
// new object on every call; only the 23 named indices are fixed class attributes.
// Equality is the native equality; the hash is SipHash-1-3 (zero keys) over the
// variant number, then the two currency numbers or the name bytes and 0xFF.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include "indices/market_index.hpp"

namespace corvane::py {

class MarketIndexClass {
public:
    struct Payload {
        MarketIndex index;
    };

    static PyTypeObject* type_object();
    static bool is_instance(PyObject* value);
    // A copy of the native value of a MarketIndex object (precondition: is_instance).
    static MarketIndex extract(PyObject* value);
    // A new object holding `index`.
    static nanobind::object create(MarketIndex index);
};

// The market index argument converter: a MarketIndex object, the exact name of
// one of the 23 indices without data, or a dict in the tagged record form
// ({"Equity": "SPX"}). Refusals are CorvaneError: "invalid market index '<text>':
// <error>" for a name, "invalid market index: <error>" for a dict, else "invalid
// market index: expected a MarketIndex, string, or native tagged dict, got <type>".
MarketIndex market_index_from_py(PyObject* value);

}  // namespace corvane::py
