/*
 * Wraps a native calendar as a Python class that answers questions about business days and
 * holidays. Methods with arguments bind them, convert them to native values, and then call the
 * native calendar through `reading`, which holds a shared borrow while the Python result is made.
 * `guarded_object` surrounds this work, so a helper may leave by raising. Names become calendars
 * in `parse_calendar`, which serves both the constructor and `calendar_from_py`.
 */
#include "values/calendar.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conv/calendar.hpp"
#include "conv/date.hpp"
#include "conv/period.hpp"
#include "enums/enumerations.hpp"
#include "kit/args.hpp"
#include "kit/classes.hpp"
#include "kit/entry.hpp"
#include "kit/errors.hpp"
#include "kit/type_check.hpp"
#include "values/date.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

using Payload = CalendarClass::Payload;
using Fastcall = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

// PyMethodDef has one pointer type for all calling conventions. The step through `void (*)()`
// keeps compilers from warning about a cast between unlike function types; CPython picks the real
// signature from the entry's flags, so those must match `Fastcall`.
PyCFunction fastcall(Fastcall function) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// A name that `Calendar::from_str` refuses is raised here as an error, so callers receive only a
// parsed calendar.
Calendar parse_calendar(std::string_view name) {
    return value_or_raise(Calendar::from_str(name));
}

PyObject* new_slot(PyTypeObject* cls, PyObject* args, PyObject* kwargs) {
    return guarded_object([&] {
        static const Signature<1> signature{"Calendar.__new__()", {{{"name"}}}};
        auto bound = bind(signature, args, kwargs);
        return make_object<Payload>(cls, Payload{parse_calendar(named_text_argument(bound[0], "name")), {}});
    });
}

// Runs `body(calendar)` under a shared borrow, after the arguments are converted.
template <class Body>
nb::object reading(PyObject* self, Body&& body) {
    // The guard outlives the call to `body`, so the result is complete before the borrow ends.
    // `body` must therefore return a finished object, not a view into the calendar.
    Payload& p = payload<Payload>(self);
    BorrowState::Shared borrow(p.borrow);
    return body(p.calendar);
}

// An omitted or None convention means none is given.
std::optional<BusinessDayConvention> optional_convention(PyObject* value) {
    if (value == nullptr || value == Py_None) return std::nullopt;
    return BusinessDayConventionClass::native_from_py(value);
}

// Only an omitted argument (null) takes the fallback. An explicit None goes on to `bool_argument`,
// unlike in `optional_convention`, where None counts as omitted.
bool flag(PyObject* value, const char* name, bool fallback) {
    return value != nullptr ? bool_argument(value, name) : fallback;
}

// Keeps the order of `dates`; an empty vector gives an empty list. A null date would make
// `DateClass::create` throw and so fail the whole call.
nb::object date_list(const std::vector<Date>& dates) {
    nb::list list;
    for (Date date : dates) list.append(DateClass::create(date));
    return list;
}

PyObject* name(PyObject* self, PyObject*) {
    return guarded_object([&] { return reading(self, [](const Calendar& c) { return text_object(c.name()); }); });
}

PyObject* is_business_day(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        // The signature is static, so it is built on the first call and reused. In these tables
        // `false` after a name marks an optional argument, whose place in `bound` is null when it
        // is omitted.
        static const Signature<1> signature{"Calendar.is_business_day()", {{{"date"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        const Date date = date_from_py(bound[0]);
        return reading(self, [&](const Calendar& c) { return nb::bool_(c.is_business_day(date)); });
    });
}

PyObject* is_holiday(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"Calendar.is_holiday()", {{{"date"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        const Date date = date_from_py(bound[0]);
        // The exact opposite of `is_business_day`, so a weekend day that is no business day counts
        // as a holiday here, while `holiday_list` is asked for weekends separately.
        return reading(self, [&](const Calendar& c) { return nb::bool_(!c.is_business_day(date)); });
    });
}

PyObject* adjust(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<2> signature{"Calendar.adjust()", {{{"date"}, {"convention", false}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        // The optional argument is converted before the date, so if both are bad the error about
        // the convention is the one raised.
        const auto convention = optional_convention(bound[1]);
        const Date date = date_from_py(bound[0]);
        return reading(self, [&](const Calendar& c) {
            return DateClass::create(c.adjust(date, convention.value_or(BusinessDayConvention::Following)));
        });
    });
}

PyObject* advance(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<4> signature{
            "Calendar.advance()", {{{"date"}, {"period"}, {"convention", false}, {"end_of_month", false}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        // Conversion runs in the order end_of_month, convention, date, period, which decides the
        // error shown when several are bad. All of it is done before the borrow starts.
        const bool end_of_month = flag(bound[3], "end_of_month", false);
        const auto convention = optional_convention(bound[2]);
        const Date date = date_from_py(bound[0]);
        const Period period = period_from_py(bound[1]);
        return reading(self, [&](const Calendar& c) {
            return DateClass::create(c.advance(date, period.length, period.units,
                                               convention.value_or(BusinessDayConvention::Following), end_of_month));
        });
    });
}

PyObject* business_days_between(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<4> signature{
            "Calendar.business_days_between()",
            {{{"from"}, {"to"}, {"include_first", false}, {"include_last", false}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        // By default the first day counts and the last does not. With `WeekendsOnly`, Monday
        // 2025-11-10 to Friday 2025-11-14 gives 4 (Monday to Thursday), and 5 with
        // include_last=True.
        const bool include_first = flag(bound[2], "include_first", true);
        const bool include_last = flag(bound[3], "include_last", false);
        const Date from = date_from_py(bound[0]);
        const Date to = date_from_py(bound[1]);
        return reading(self, [&](const Calendar& c) {
            return nb::steal(PyLong_FromLongLong(c.business_days_between(from, to, include_first, include_last)));
        });
    });
}

PyObject* holiday_list(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<3> signature{"Calendar.holiday_list()",
                                            {{{"from"}, {"to"}, {"include_weekends", false}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        const bool include_weekends = flag(bound[2], "include_weekends", false);
        const Date from = date_from_py(bound[0]);
        const Date to = date_from_py(bound[1]);
        return reading(self, [&](const Calendar& c) { return date_list(c.holiday_list(from, to, include_weekends)); });
    });
}

PyObject* business_day_list(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<2> signature{"Calendar.business_day_list()", {{{"from"}, {"to"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        const Date from = date_from_py(bound[0]);
        const Date to = date_from_py(bound[1]);
        return reading(self, [&](const Calendar& c) { return date_list(c.business_day_list(from, to)); });
    });
}

// Pickle and copy rebuild a calendar from its name, which its constructor reads.
PyObject* reduce(PyObject* self, PyObject*) {
    return guarded_object([&] {
        // The result is the pair (class, (name,)), which pickle turns into the call class(name).
        // This holds only as long as `Calendar::from_str` can read back what `name()` returns.
        nb::object text = reading(self, [](const Calendar& c) { return text_object(c.name()); });
        return nb::make_tuple(nb::handle(reinterpret_cast<PyObject*>(Py_TYPE(self))), nb::make_tuple(text));
    });
}

constexpr int method_flags = METH_FASTCALL | METH_KEYWORDS;

// CPython reads the part of each docstring before `--` as the method's signature. The defaults
// written there are only text, so a change to a fallback in the code must be repeated here. The
// table must stay in static storage, since the type's methods point into it, and must end with the
// null entry.
PyMethodDef methods[] = {
    {"name", &name, METH_NOARGS, "name($self)\n--\n\nCalendar name."},
    {"is_business_day", fastcall(&is_business_day), method_flags,
     "is_business_day($self, date)\n--\n\nWhether the date is a business day."},
    {"is_holiday", fastcall(&is_holiday), method_flags,
     "is_holiday($self, date)\n--\n\nWhether the date is a holiday (weekends included)."},
    {"adjust", fastcall(&adjust), method_flags,
     "adjust($self, date, convention=None)\n--\n\nAdjusts a date to a business day under the convention\n"
     "(default `Following`)."},
    {"advance", fastcall(&advance), method_flags,
     "advance($self, date, period, convention=None, end_of_month=False)\n--\n\nAdvances a date by a period, "
     "adjusting for business days."},
    {"business_days_between", fastcall(&business_days_between), method_flags,
     "business_days_between($self, from, to, include_first=True, include_last=False)\n--\n\nNumber of business "
     "days between two dates."},
    {"holiday_list", fastcall(&holiday_list), method_flags,
     "holiday_list($self, from, to, include_weekends=False)\n--\n\nHolidays between two dates."},
    {"business_day_list", fastcall(&business_day_list), method_flags,
     "business_day_list($self, from, to)\n--\n\nBusiness days between two dates."},
    {"__reduce__", &reduce, METH_NOARGS, "__reduce__($self, /)\n--\n\nPickles the calendar through its name."},
    {nullptr, nullptr, 0, nullptr},
};

PyObject* repr_slot(PyObject* self) {
    return guarded_object([&] {
        return reading(self, [](const Calendar& c) { return text_object("Calendar('" + c.name() + "')"); });
    });
}

PyTypeObject* build() {
    static const ClassSpec description{
        "Calendar", "corvane.Calendar",
        "Calendar(name)\n--\n\nA business-day calendar.\n\nAvailable calendars: `NullCalendar`, `WeekendsOnly`, "
        "`TARGET`,\n`Japan`, `UnitedKingdom(Settlement)`, `UnitedStates(Settlement)`,\n"
        "`UnitedStates(LiborImpact)`, `UnitedStates(Nyse)`, `UnitedStates(GovernmentBond)`,\n"
        "`UnitedStates(Nerc)`, `UnitedStates(FederalReserve)`, `UnitedStates(Sofr)`,\n"
        "`Brazil(Settlement)`, `Brazil(Exchange)`, `Chile(SSE)`, and joint calendars of any of\n"
        "them: `JointCalendar(JoinHolidays,TARGET,Japan)` (a holiday of any member is a\n"
        "holiday) or `JointCalendar(JoinBusinessDays,...)` (a business day of any member is\n"
        "a business day), written without spaces.",
        false, true};
    // No comparison or hash slot is given, so Python's `object` supplies both, by identity: two
    // calendars built from the same name are not equal.
    return build_type<Payload>(description, {
                                         {Py_tp_new, reinterpret_cast<void*>(&new_slot)},
                                         {Py_tp_init, reinterpret_cast<void*>(&init_noop)},
                                         {Py_tp_methods, methods},
                                         {Py_tp_repr, reinterpret_cast<void*>(&repr_slot)},
                                     });
}

}  // namespace

// The static cell keeps one class object for the whole process, which `is_instance` and `create`
// both rely on.
PyTypeObject* CalendarClass::type_object() {
    static PyTypeObject* cell = nullptr;
    return lazy_type(cell, "Calendar", &build);
}

// The `py::` prefix is needed: inside the class the plain name would find this one-argument member
// and hide the free function.
bool CalendarClass::is_instance(PyObject* value) { return py::is_instance(value, type_object()); }

// The copy is made before the borrow ends, so the caller can use its calendar without holding the
// Python object.
Calendar CalendarClass::extract(PyObject* value) {
    Payload& p = payload<Payload>(value);
    BorrowState::Shared borrow(p.borrow);
    return p.calendar;
}

nb::object CalendarClass::create(Calendar calendar) {
    return make_object<Payload>(type_object(), Payload{std::move(calendar), {}});
}

// Takes a Calendar object or a name as text. The text check must come before `utf8_text`, and
// anything else is refused with str as the expected type. Errors leave as C++ exceptions, so call
// this from within a guarded body.
Calendar calendar_from_py(PyObject* value) {
    if (CalendarClass::is_instance(value)) return CalendarClass::extract(value);
    if (!PyUnicode_Check(value)) raise_not_instance(value, &PyUnicode_Type);
    return parse_calendar(utf8_text(value));
}

}  // namespace corvane::py
