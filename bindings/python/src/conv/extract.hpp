// List and object-copy arguments of constructors and methods. Every failure, of
// the argument or of one element, keeps its exception (TypeError for a wrong
// kind, RuntimeError "Already mutably borrowed" for a busy object) and gains the
// note "while processing '<parameter>'"; nothing of the argument changes.
//
// A list argument is a list, a tuple or any collections.abc.Sequence (a range
// qualifies); a str is refused as text given for a list, and dicts, sets and
// iterators are refused too.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <utility>
#include <vector>

#include "kit/errors.hpp"
#include "quotes/quote_store.hpp"
#include "rates/bootstrapping/curve_configuration.hpp"

namespace corvane::py {

// Runs `body`; a Python failure inside it gains the note for `parameter`.
template <class Body>
decltype(auto) with_argument_note(const char* parameter, Body&& body) {
    try {
        return std::forward<Body>(body)();
    } catch (const PythonErrorSet&) {
        add_argument_note(parameter);
        throw;
    }
}

// The elements of a list argument, in order (a new list: later changes of the
// argument do not reach it).
nanobind::list object_list_argument(PyObject* value, const char* parameter);

// The elements converted one by one with `element(item)`, which raises without a
// note; the first failure ends the extraction.
template <class Element>
auto list_argument(PyObject* value, const char* parameter, Element element) {
    nanobind::list items = object_list_argument(value, parameter);
    using Value = decltype(element(std::declval<PyObject*>()));
    std::vector<Value> result;
    with_argument_note(parameter, [&] {
        for (nanobind::handle item : items) result.push_back(element(item.ptr()));
    });
    return result;
}

// Objects convertible to a float (float, int, bool, __float__, __index__).
std::vector<double> float_list_argument(PyObject* value, const char* parameter);

// Copies of the records of CurveConfiguration objects.
std::vector<CurveConfiguration> curve_configuration_list_argument(PyObject* value, const char* parameter);

// A copy of the quotes and reference date of a QuoteStore object.
QuoteStore quote_store_argument(PyObject* value, const char* parameter);

}  // namespace corvane::py
