/*
 * Exposes one issuer-call window to Python as an object without setters. Arguments or a dict
 * become a native entry, a window check runs on it, and the result is stored in a payload beside
 * its borrow state. The constructor, window() and from_dict() pass through that check before an
 * object is made, whereas CallScheduleEntryClass::create stores what it is given. Readers take a
 * shared borrow first and then work on the held entry. Native callers can use
 * call_schedule_entry_from_py, which takes either an existing object or a dict.
 */
#include "trades/call_schedule_entry.hpp"

#include <string>
#include <utility>

#include "conv/date.hpp"
#include "foundation/text/float_text.hpp"
#include "kit/args.hpp"
#include "kit/borrow.hpp"
#include "kit/classes.hpp"
#include "kit/entry.hpp"
#include "kit/errors.hpp"
#include "kit/type_check.hpp"
#include "records/class_helpers.hpp"
#include "records/descriptions/call_schedule_entry.hpp"
#include "records/loading.hpp"
#include "records/pickling.hpp"
#include "values/date.hpp"

namespace nb = nanobind;

namespace corvane::py::trades {

namespace {

// Storage inside each Python object: the entry by value, and the borrow state that the readers
// below hold in shared mode while they use it.
struct EntryPayload {
    CallScheduleEntry entry;
    BorrowState borrow;
};

EntryPayload& held(PyObject* self) { return payload<EntryPayload>(self); }

// Hands the entry back after the check, so the call can sit inside the expression that builds an
// object. A rejected window leaves through value_or_raise before that object exists.
CallScheduleEntry validated(CallScheduleEntry entry) {
    value_or_raise(validate_bond_call_window(entry));
    return entry;
}

// Takes the first exercise date under one of two names: date, which may be positional, or
// start_date, which is keyword-only. Exactly one must be given. With date=2027-03-15 alone,
// start_date becomes 2027-03-15, end_date stays unset and strike is 100.0.
PyObject* new_entry(PyTypeObject* cls, PyObject* args, PyObject* kwargs) {
    return guarded_object([&] {
        static const Signature<4> signature{
            "CallScheduleEntry.__new__()",
            {{{"date", false}, {"strike", false}, {"start_date", false, true}, {"end_date", false, true}}}};
        auto bound = bind(signature, args, kwargs);
        CallScheduleEntry entry;
        // Converted ahead of the date checks, so a bad strike is reported before a missing or
        // doubled date.
        entry.strike = bound[1] != nullptr ? number_argument(bound[1], "strike") : 100.0;
        if (bound.given(0) && bound.given(2)) raise_error(PyExc_ValueError, "specify date or start_date, not both");
        if (!bound.given(0) && !bound.given(2)) raise_error(PyExc_ValueError, "date or start_date is required");
        // The label follows the name the caller used, so an error can refer to that argument.
        entry.start_date = date_argument(bound.given(0) ? bound[0] : bound[2], bound.given(0) ? "date" : "start_date");
        if (bound.given(3)) entry.end_date = date_argument(bound[3], "end_date");
        return make_object<EntryPayload>(cls, EntryPayload{validated(std::move(entry)), {}});
    });
}

PyObject* from_dict(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"CallScheduleEntry.from_dict()", {{{"obj"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        return CallScheduleEntryClass::create(call_window_from_dict(bound[0]));
    });
}

// Unlike the constructor, this requires both dates and the strike; nothing falls back to a
// default.
PyObject* window(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<3> signature{"CallScheduleEntry.window()",
                                            {{{"start_date"}, {"end_date"}, {"strike"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        CallScheduleEntry entry;
        entry.strike = number_argument(bound[2], "strike");
        entry.start_date = date_argument(bound[0], "start_date");
        entry.end_date = date_argument(bound[1], "end_date");
        return CallScheduleEntryClass::create(validated(std::move(entry)));
    });
}

PyObject* to_dict(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<0> signature{"CallScheduleEntry.to_dict()", {}};
        bind(signature, args, nargs, kwnames);
        // Declared before the entry reference and alive until the lambda returns, so it covers
        // each read below.
        BorrowState::Shared borrow(held(self).borrow);
        const CallScheduleEntry& entry = held(self).entry;
        nb::dict result;
        result["start_date"] = text_object(entry.start_date.to_string());
        // An unset end stays None here, while the end_date getter and repr show effective_end().
        // The dict therefore keeps the difference between an entry given one date and one given an
        // explicit window.
        result["end_date"] = entry.end_date ? text_object(entry.end_date->to_string()) : nb::none();
        result["strike"] = nb::steal(PyFloat_FromDouble(entry.strike));
        return nb::object(std::move(result));
    });
}

PyObject* contains(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"CallScheduleEntry.contains()", {{{"date"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        // Converted before the borrow is taken, so a bad argument fails without touching the
        // entry.
        const Date date = date_from_py(bound[0]);
        BorrowState::Shared borrow(held(self).borrow);
        const CallScheduleEntry& entry = held(self).entry;
        // Both ends count: for a window from 2027-01-01 to 2027-06-30, those two dates give True
        // and 2027-07-01 gives False.
        return nb::bool_(entry.start_date <= date && date <= entry.effective_end());
    });
}

PyObject* start_date(PyObject* self, void*) {
    return guarded_object([&] {
        BorrowState::Shared borrow(held(self).borrow);
        return DateClass::create(held(self).entry.start_date);
    });
}

PyObject* end_date(PyObject* self, void*) {
    return guarded_object([&] {
        BorrowState::Shared borrow(held(self).borrow);
        return DateClass::create(held(self).entry.effective_end());
    });
}

PyObject* strike(PyObject* self, void*) {
    return guarded_object([&] {
        BorrowState::Shared borrow(held(self).borrow);
        return nb::steal(PyFloat_FromDouble(held(self).entry.strike));
    });
}

PyObject* repr(PyObject* self) {
    return guarded_object([&] {
        BorrowState::Shared borrow(held(self).borrow);
        const CallScheduleEntry& entry = held(self).entry;
        return text_object("CallScheduleEntry(start_date='" + entry.start_date.to_string() + "', end_date='" +
                           entry.effective_end().to_string() + "', strike=" + plain_float(entry.strike) + ")");
    });
}

// CPython keeps pointers into this table for the life of the type, so it needs static storage, and
// the null row marks its end.
PyMethodDef methods[] = {
    {"from_dict", as_method(&from_dict), fastcall_static,
     "from_dict(obj)\n--\n\nBuilds a validated native call entry from a dict."},
    {"window", as_method(&window), fastcall_static,
     "window(start_date, end_date, strike)\n--\n\nCreates an inclusive issuer-call window."},
    reduce_def<&own_dict_form>(),
    {"to_dict", as_method(&to_dict), fastcall_method, "to_dict($self)\n--\n\nReturns the native JSON-compatible schema."},
    {"contains", as_method(&contains), fastcall_method,
     "contains($self, date)\n--\n\nWhether a date is inside the inclusive exercise window."},
    {nullptr, nullptr, 0, nullptr},
};

// The null setters make each attribute read-only. Since date shares the start_date getter, it
// gives the first day even for a window spanning many days.
PyGetSetDef getset[] = {
    {"start_date", &start_date, nullptr, "Inclusive first exercise date.", nullptr},
    {"end_date", &end_date, nullptr, "Inclusive final exercise date.", nullptr},
    {"date", &start_date, nullptr, "Issuer call date.", nullptr},
    {"strike", &strike, nullptr, "Call strike per bond units, excluding same-day coupon and amortization.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject* build() {
    static const ClassSpec class_spec{"CallScheduleEntry", "corvane.CallScheduleEntry",
                                "CallScheduleEntry(date=None, strike=100.0, *, start_date=None, end_date=None)\n--\n\n"
                                "One dated issuer call in a callable bond's schedule.",
                                false, true};
    return build_type<EntryPayload>(class_spec, {
                                              {Py_tp_new, reinterpret_cast<void*>(&new_entry)},
                                              {Py_tp_init, reinterpret_cast<void*>(&init_noop)},
                                              {Py_tp_methods, methods},
                                              {Py_tp_getset, getset},
                                              {Py_tp_repr, reinterpret_cast<void*>(&repr)},
                                          });
}

}  // namespace

PyTypeObject* CallScheduleEntryClass::type_object() {
    // Static so that the type pointer survives between calls; is_instance compares against this
    // type, so instances must not come from a second one.
    static PyTypeObject* cell = nullptr;
    return lazy_type(cell, "CallScheduleEntry", &build);
}

bool CallScheduleEntryClass::is_instance(PyObject* value) { return py::is_instance(value, type_object()); }

// The type test comes first because held() is meaningful only for this class. The copy is made
// while the borrow is still alive.
std::optional<CallScheduleEntry> CallScheduleEntryClass::extract(PyObject* value) {
    if (!is_instance(value)) return std::nullopt;
    BorrowState::Shared borrow(held(value).borrow);
    return held(value).entry;
}

// Does no check itself, so a caller must pass an entry that has already been through validated().
nb::object CallScheduleEntryClass::create(CallScheduleEntry entry) {
    return make_object<EntryPayload>(type_object(), EntryPayload{std::move(entry), {}});
}

CallScheduleEntry call_window_from_dict(PyObject* value) {
    return validated(read_record_from_object<CallScheduleEntry>(value, "call schedule entry"));
}

// An existing object's entry is not checked again; the dict path runs the window check.
CallScheduleEntry call_schedule_entry_from_py(PyObject* value) {
    if (auto entry = CallScheduleEntryClass::extract(value)) return std::move(*entry);
    return call_window_from_dict(value);
}

}  // namespace corvane::py::trades
