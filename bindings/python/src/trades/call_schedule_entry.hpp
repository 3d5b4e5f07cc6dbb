// CallScheduleEntry: one issuer-call window of a callable bond (inclusive dates and
// the call strike per bond units), validated whenever one is made. Not
// thread-bound; immutable.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <optional>

#include "instruments/fixedincome/call_schedule.hpp"

namespace corvane::py::trades {

class CallScheduleEntryClass {
public:
    static PyTypeObject* type_object();
    static bool is_instance(PyObject* value);
    // A copy of the held window; none when `value` is not a CallScheduleEntry.
    static std::optional<CallScheduleEntry> extract(PyObject* value);
    static nanobind::object create(CallScheduleEntry entry);
};

// A window read from a dict (label "call schedule entry") and validated.
CallScheduleEntry call_window_from_dict(PyObject* value);

// One element of a call schedule: an entry is copied, anything else read as a dict.
CallScheduleEntry call_schedule_entry_from_py(PyObject* value);

}  // namespace corvane::py::trades
