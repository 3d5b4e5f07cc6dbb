/*
 * Wraps a native date as a Python value with parsing, formatting, comparison, hashing and
 * arithmetic. The slots and methods read the date through `native`, work on that copy and return a
 * new object, so a Date does not change once built. Moves by a period or a day count, whether from
 * `advance`, `add_period`, `+` or `-`, end in `moved_date`, which alone decides whether the result
 * still fits and words the refusal. New results pass through `DateClass::create`, which rejects
 * the null date.
 */
#include "values/date.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "conv/date.hpp"
#include "conv/period.hpp"
#include "enums/enumerations.hpp"
#include "foundation/errors/internal_fault.hpp"
#include "foundation/text/readable_text.hpp"
#include "kit/args.hpp"
#include "kit/classes.hpp"
#include "kit/entry.hpp"
#include "kit/errors.hpp"
#include "kit/siphash.hpp"
#include "kit/type_check.hpp"
#include "records/pickling.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

using Payload = DateClass::Payload;
using Fastcall = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

// Returns a copy and takes no borrow, as nothing here writes the payload after construction. It
// does not check the type: `self` must already be known to be a Date.
Date native(PyObject* self) { return payload<Payload>(self).date; }

// Goes through `void (*)()` so that compilers accept the cast between unlike function types
// without a warning. The table entry needs `method_flags`, or CPython would call the function with
// the wrong arguments.
PyCFunction fastcall(Fastcall function) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// A date given as one text (Date("2026-12-17")) is pointed at Date.parse: the
// constructor takes the year, month and day as numbers.
void refuse_date_text(PyObject* args, PyObject* kwargs) {
    // Only a call with exactly one positional argument and no keywords is handled; every other
    // shape returns and is left to `bind`.
    if ((kwargs != nullptr && PyDict_GET_SIZE(kwargs) != 0) || PyTuple_GET_SIZE(args) != 1) return;
    PyObject* text = PyTuple_GET_ITEM(args, 0);
    if (!PyUnicode_Check(text)) return;
    std::string shown = "<text>";
    // `repr` supplies the quotes, so the hint reads as a call that can be typed. If `repr` or its
    // UTF-8 form fails, the placeholder `<text>` stays in the message.
    const nb::object repr = nb::steal(PyObject_Repr(text));
    Py_ssize_t size = 0;
    const char* utf8 = repr.is_valid() ? PyUnicode_AsUTF8AndSize(repr.ptr(), &size) : nullptr;
    if (utf8 != nullptr) shown = readable_text(std::string_view(utf8, static_cast<std::size_t>(size)));
    // A failed `repr` leaves a Python error pending; it is dropped here so that the TypeError
    // below is the one the caller sees.
    PyErr_Clear();
    raise_error(PyExc_TypeError, "Date.__new__() missing 2 required positional arguments: 'month' and 'day'; a date "
                                 "written as text is read by Date.parse(" + shown + ")");
}

PyObject* new_slot(PyTypeObject* cls, PyObject* args, PyObject* kwargs) {
    return guarded_object([&] {
        // Must run before `bind`, which would otherwise report the missing month and day without
        // the hint about Date.parse.
        refuse_date_text(args, kwargs);
        static const Signature<3> signature{"Date.__new__()", {{{"year"}, {"month"}, {"day"}}}};
        auto bound = bind(signature, args, kwargs);
        std::int32_t year = int32_argument(bound[0], "year");
        std::uint32_t month = uint32_argument(bound[1], "month");
        std::uint32_t day = uint32_argument(bound[2], "day");
        // The numbers are written as ISO text and read by the same `parse_user_date` that serves
        // Date.parse, so both share one check of what a valid date is. Date(2025, 2, 30) passes
        // the integer conversions, fails here and is reported as "invalid date: 2025-2-30", with
        // the numbers unpadded.
        Result<Date> date = parse_user_date(iso_text(year, month, day));
        if (!date)
            raise_corvane_error("invalid date: " + std::to_string(year) + "-" + std::to_string(month) + "-" +
                                std::to_string(day));
        return make_object<Payload>(cls, Payload{*date});
    });
}

// ---- arithmetic ---------------------------------------------------------------

// `date` moved by `n` units, as a Date object; a move beyond the dates a Date holds
// is refused, naming the date, the move (`shown`, such as "+ 2147483647D") and the
// argument it came from when there is one.
nb::object moved_date(Date date, std::int64_t n, TimeUnit unit, const std::string& shown, const char* argument) {
    const std::optional<Date> result = date.moved(n, unit);
    // `moved` can fail in two ways, with no value or with the null date. Both are treated as out
    // of range, so `DateClass::create` never meets a null from here.
    if (result && !result->is_null()) return DateClass::create(*result);
    // The null date takes the serial just below the first usable one, so the lower limit shown is
    // null plus one.
    const Date first = Date::from_serial(Date::null().serial() + 1);
    const Date last = Date::from_ymd(Date::max_year, 12, 31);
    std::string message = "Date " + date.to_string() + " " + shown + " falls outside the dates a Date holds, " +
                          first.to_string() + " to " + last.to_string() + ": give a shorter move";
    if (argument != nullptr) message += " (argument `" + std::string(argument) + "`)";
    // Does not return, which is why the function can end without a value.
    raise_corvane_error(message);
}

// The length is widened to 64 bits before the sign is applied: subtracting a period of -2147483648
// units needs +2147483648, which does not fit in 32 bits. The sign in the text shows the
// operation, not the direction, so adding a period of -3 days is shown with "+ " before the
// negative period.
nb::object moved_by_period(Date date, const Period& period, int sign, const char* argument) {
    const std::string shown = std::string(sign < 0 ? "- " : "+ ") + period.to_string();
    return moved_date(date, sign * static_cast<std::int64_t>(period.length), period.units, shown, argument);
}

// ---- getters ------------------------------------------------------------------

PyObject* get_year(PyObject* self, void*) { return PyLong_FromLong(native(self).year()); }
PyObject* get_month(PyObject* self, void*) { return PyLong_FromUnsignedLong(native(self).month()); }
PyObject* get_day(PyObject* self, void*) { return PyLong_FromUnsignedLong(native(self).day()); }

// The setter fields are null, so Python refuses to assign year, month or day. That keeps the hash
// of a Date used as a dictionary key stable.
PyGetSetDef getset[] = {
    {"year", &get_year, nullptr, nullptr, nullptr},
    {"month", &get_month, nullptr, nullptr, nullptr},
    {"day", &get_day, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ---- methods ------------------------------------------------------------------

PyObject* parse(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<2> signature{"Date.parse()", {{{"s"}, {"fmt", false}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        std::string_view text = named_text_argument(bound[0], "s");
        // Only an omitted format takes the ISO default; an explicit None is passed to
        // `named_text_argument` like any other value.
        std::string_view format = bound[1] != nullptr ? named_text_argument(bound[1], "fmt") : "%Y-%m-%d";
        return DateClass::create(value_or_raise(parse_user_date(text, format)));
    });
}

PyObject* weekday(PyObject* self, PyObject*) {
    return guarded_object([&] {
        // The order follows `c_encoding`, which counts from Sunday as 0 to Saturday as 6. For
        // 2025-11-11 it gives 2, hence "Tuesday". Reordering the names would shift the answers.
        static constexpr std::array<std::string_view, 7> names = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                                  "Thursday", "Friday", "Saturday"};
        return text_object(names[native(self).weekday().c_encoding()]);
    });
}

// This and the next two return what CPython's conversion gives, without a guard, as they convert
// no arguments and build no Date.
PyObject* days_in_month(PyObject* self, PyObject*) { return PyLong_FromUnsignedLong(native(self).days_in_month()); }
PyObject* day_of_year(PyObject* self, PyObject*) { return PyLong_FromUnsignedLong(native(self).day_of_year()); }
PyObject* is_leap_year(PyObject* self, PyObject*) { return PyBool_FromLong(native(self).is_leap_year()); }

PyObject* end_of_month(PyObject* self, PyObject*) {
    return guarded_object([&] { return DateClass::create(Date::end_of_month(native(self))); });
}

PyObject* advance(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<2> signature{"Date.advance()", {{{"n"}, {"units"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        std::int32_t n = int32_argument(bound[0], "n");
        TimeUnit unit = TimeUnitClass::native_from_py(bound[1]);
        // The sign is always +1 because `n` carries its own: a negative `n` moves the date back.
        // The last argument lets a refusal name `n` as the value to change.
        return moved_by_period(native(self), Period{n, unit}, 1, "n");
    });
}

PyObject* add_period(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"Date.add_period()", {{{"period"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        return moved_by_period(native(self), period_from_py(bound[0]), 1, "period");
    });
}

PyObject* to_str(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"Date.to_str()", {{{"fmt", false}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        // The format is text given by the user, so formatting can fail; `value_or_raise` below
        // turns that into a Python error.
        std::string_view format = bound[0] != nullptr ? text_argument(bound[0], "fmt") : "%Y-%m-%d";
        return text_object(value_or_raise(native(self).format(format)));
    });
}

PyObject* to_datetime(PyObject* self, PyObject*) {
    return guarded_object([&] {
        // Both Python calls here report failure by null with an error set, which `throw_pending`
        // passes on unchanged.
        nb::object datetime = nb::steal(PyImport_ImportModule("datetime"));
        if (!datetime.is_valid()) throw_pending();
        Date date = native(self);
        const CivilDate c = date.civil();
        // The codes "lII" stand for one long and two unsigned ints. Variadic arguments are not
        // converted to fit them, so the casts must match the codes exactly.
        PyObject* result = PyObject_CallMethod(datetime.ptr(), "date", "lII", static_cast<long>(c.year),
                                               static_cast<unsigned int>(c.month), static_cast<unsigned int>(c.day));
        if (result == nullptr) throw_pending();
        return nb::steal(result);
    });
}

constexpr int method_flags = METH_FASTCALL | METH_KEYWORDS;

// `parse` alone adds METH_STATIC: it is called on the class and its first C parameter is unused,
// so its signature text has no `$self`. The table is static because the type's methods point into
// it, and the null entry must stay last.
PyMethodDef methods[] = {
    {"parse", fastcall(&parse), method_flags | METH_STATIC,
     "parse(s, fmt=\"%Y-%m-%d\")\n--\n\nParses a date from text; `fmt` follows strftime-style patterns."},
    {"weekday", &weekday, METH_NOARGS, "weekday($self)\n--\n\nDay of the week (\"Monday\" ...)."},
    {"days_in_month", &days_in_month, METH_NOARGS,
     "days_in_month($self)\n--\n\nNumber of days in the date's month."},
    {"day_of_year", &day_of_year, METH_NOARGS, "day_of_year($self)\n--\n\nDay of the year, counting from 1."},
    {"is_leap_year", &is_leap_year, METH_NOARGS,
     "is_leap_year($self)\n--\n\nWhether the date falls in a leap year."},
    {"end_of_month", &end_of_month, METH_NOARGS, "end_of_month($self)\n--\n\nLast day of the date's month."},
    {"advance", fastcall(&advance), method_flags,
     "advance($self, n, units)\n--\n\nAdvances the date by `n` units (`TimeUnit` or its name)."},
    {"add_period", fastcall(&add_period), method_flags,
     "add_period($self, period)\n--\n\nAdds a `Period` or period text such as \"6M\"."},
    {"to_str", fastcall(&to_str), method_flags,
     "to_str($self, fmt=\"%Y-%m-%d\")\n--\n\nFormats the date; `fmt` follows strftime-style patterns."},
    {"to_datetime", &to_datetime, METH_NOARGS,
     "to_datetime($self)\n--\n\nThe date as a Python `datetime.date`."},
    text_reduce_def(),
    {nullptr, nullptr, 0, nullptr},
};

// ---- slots --------------------------------------------------------------------

PyObject* str_slot(PyObject* self) {
    return guarded_object([&] { return text_object(native(self).to_string()); });
}

PyObject* repr_slot(PyObject* self) {
    return guarded_object([&] { return text_object("Date('" + native(self).to_string() + "')"); });
}

// Hashes the serial alone, so equal dates hash alike, as dictionaries require. The shifts lay the
// bytes out lowest first on any machine: a serial of 45972 (hex B394) is written as 94 B3 00 00.
Py_hash_t hash_slot(PyObject* self) {
    const auto serial = static_cast<std::uint32_t>(native(self).serial());
    const unsigned char bytes[4] = {static_cast<unsigned char>(serial), static_cast<unsigned char>(serial >> 8),
                                    static_cast<unsigned char>(serial >> 16),
                                    static_cast<unsigned char>(serial >> 24)};
    SipHasher13 hasher;
    hasher.write(bytes, sizeof bytes);
    return python_hash(hasher.finish());
}

PyObject* richcompare_slot(PyObject* self, PyObject* other, int op) {
    // NotImplemented lets Python try the other operand's comparison. If that gives no answer
    // either, == is False, != is True and an ordering such as < raises TypeError.
    if (!DateClass::is_instance(self) || !DateClass::is_instance(other)) Py_RETURN_NOTIMPLEMENTED;
    const Date a = native(self);
    const Date b = native(other);
    bool result = false;
    switch (op) {
        case Py_LT: result = a < b; break;
        case Py_LE: result = a <= b; break;
        case Py_EQ: result = a == b; break;
        case Py_NE: result = a != b; break;
        case Py_GT: result = a > b; break;
        case Py_GE: result = a >= b; break;
        default: Py_RETURN_NOTIMPLEMENTED;
    }
    return PyBool_FromLong(result);
}

// An int, a bool or an object with __index__, as a whole number of days.
bool is_integer_like(PyObject* value) { return PyLong_Check(value) || PyIndex_Check(value); }

// A whole number of days; one beyond 64 bits is none, a move no Date can make.
std::optional<std::int64_t> day_count(PyObject* value) {
    nb::object index = nb::steal(PyNumber_Index(value));
    if (!index.is_valid()) throw_pending();
    int overflow = 0;
    const long long days = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    // -1 is both a valid count and the error mark, so only a pending error tells them apart. An
    // overflow also returns -1 but sets no error, and is caught by the next test.
    if (days == -1 && PyErr_Occurred()) throw_pending();
    if (overflow != 0) return std::nullopt;
    return days;
}

// `date` moved by a whole number of days, `sign` giving the direction.
nb::object moved_by_days(Date date, PyObject* value, int sign) {
    const std::optional<std::int64_t> days = day_count(value);
    const std::string way = sign < 0 ? "- " : "+ ";
    // Passing the largest 64-bit count makes `moved_date` refuse the move and word the message.
    // The direction does not matter there, because the text already carries the sign.
    if (!days) return moved_date(date, std::numeric_limits<std::int64_t>::max(), TimeUnit::Days,
                                 way + "a day count beyond 64 bits", nullptr);
    // For date - 5 the text is "- 5 days" and the move is -5; for date - (-5) it is "- -5 days"
    // and the move is 5. The smallest 64-bit value is singled out below because negating it would
    // overflow.
    const std::string shown = way + std::to_string(*days) + " days";
    // Beyond the span of the dates either way: no move lands inside it.
    const std::int64_t move = *days == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max()
                                                                               : sign * *days;
    return moved_date(date, move, TimeUnit::Days, shown, nullptr);
}

PyObject* add_slot(PyObject* left, PyObject* right) {
    // Python also calls this slot when the Date is on the right, as in 5 + date. That form is
    // declined, so it ends in a TypeError unless the other operand handles it.
    if (!DateClass::is_instance(left)) Py_RETURN_NOTIMPLEMENTED;
    return guarded_object([&] {
        const Date date = native(left);
        // Whole numbers are tried first, and anything else is read as a period. A right operand
        // that is neither raises from `period_from_py` instead of returning NotImplemented.
        if (is_integer_like(right)) return moved_by_days(date, right, 1);
        return moved_by_period(date, period_from_py(right), 1, nullptr);
    });
}

PyObject* subtract_slot(PyObject* left, PyObject* right) {
    if (!DateClass::is_instance(left)) Py_RETURN_NOTIMPLEMENTED;
    return guarded_object([&] {
        const Date date = native(left);
        // The kind of the right operand decides the result: another Date gives a plain int of
        // days, while a whole number or a period gives a new Date moved the opposite way to `+`.
        if (DateClass::is_instance(right))
            return nb::steal(PyLong_FromLongLong(Date::days_between(date, native(right))));
        if (is_integer_like(right)) return moved_by_days(date, right, -1);
        return moved_by_period(date, period_from_py(right), -1, nullptr);
    });
}

PyTypeObject* build() {
    static const ClassSpec description{
        "Date", "corvane.Date",
        "Date(year, month, day)\n--\n\nA calendar date, made of its year, month and day numbers; a text is read\n"
        "with `Date.parse` (`Date.parse(\"2025-11-11\")`, YYYY-MM-DD unless a format is given).\n\n"
        "Where another function or constructor of the module takes a date, a `Date`, an ISO\n"
        "string such as \"2025-11-11\" or a `datetime.date` may be passed.",
        false, true};
    // The hash and comparison slots belong together: a type that defines comparison without a hash
    // is made unhashable by Python.
    return build_type<Payload>(description, {
                                         {Py_tp_new, reinterpret_cast<void*>(&new_slot)},
                                         {Py_tp_init, reinterpret_cast<void*>(&init_noop)},
                                         {Py_tp_methods, methods},
                                         {Py_tp_getset, getset},
                                         {Py_tp_str, reinterpret_cast<void*>(&str_slot)},
                                         {Py_tp_repr, reinterpret_cast<void*>(&repr_slot)},
                                         {Py_tp_hash, reinterpret_cast<void*>(&hash_slot)},
                                         {Py_tp_richcompare, reinterpret_cast<void*>(&richcompare_slot)},
                                         {Py_nb_add, reinterpret_cast<void*>(&add_slot)},
                                         {Py_nb_subtract, reinterpret_cast<void*>(&subtract_slot)},
                                     });
}

}  // namespace

// One static cell holds the class, so the type checks here and the objects made by `create` agree
// on what a Date is.
PyTypeObject* DateClass::type_object() {
    static PyTypeObject* cell = nullptr;
    return lazy_type(cell, "Date", &build);
}

bool DateClass::is_instance(PyObject* value) { return py::is_instance(value, type_object()); }

// Makes no check of its own; call `is_instance` first, as the slots above do for their operands.
Date DateClass::extract(PyObject* value) { return native(value); }

nb::object DateClass::create(Date date) {
    // A null date arriving here is an internal fault, not a user error, so code that can produce
    // one must test for it first, as `moved_date` does. `new_slot` does not come this way, because
    // it must build the class that Python passed in.
    if (date.is_null()) throw InternalFault("date out of range");
    return make_object<Payload>(type_object(), Payload{date});
}

}  // namespace corvane::py
