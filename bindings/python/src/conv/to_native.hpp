// Normalisation of Python values before a record is read from them: the module's
// own objects become the plain data a JSON file would give, recursively.
//
//   enumeration objects (all but SwaptionType)   their variant name, a str
//   MarketIndex                                  its record form: the name, or a
//                                                one-key dict for an index with data
//   Date, Period                                 str(obj)
//   objects of a class with a record writer      the writer's result (the zero-rate
//     (register_record_writer)                   curve classes: their curve record)
//   dict (and subclasses)                        a new dict, keys and values normalised
//   list, tuple (and subclasses)                 a new list of the normalised items
//   anything else                                itself
// A dict or list (not a subclass) whose keys and items all normalise to
// themselves is returned itself rather than copied.
//
// The input is never changed. A dict or list that contains itself raises
// ValueError "cyclic value"; dicts and lists nested deeper than any record goes
// throw NestingTooDeep, which the record readers report with the record's label.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <string>

#include "foundation/json/json_reader.hpp"

namespace corvane::py {

// As deep as the JSON reader reads: what one of them takes, the other takes.
struct NestingTooDeep {
    static constexpr int limit = json::Reader::max_open_containers;
    std::string message() const {
        return "dicts and lists nested more than " + std::to_string(limit) + " levels deep";
    }
};

nanobind::object to_native(PyObject* value);

// Makes objects of `type` (and its subclasses) normalise to what `writer` returns.
// A class registers its writer when its type is built, so every object that can
// exist is covered. Writers are tried in registration order, after Date and Period.
using RecordWriter = nanobind::object (*)(PyObject* value);
void register_record_writer(PyTypeObject* type, RecordWriter writer);

}  // namespace corvane::py
