/*
 * Exposes a native period to Python as an immutable value with construction, parsing, text,
 * equality and conversion to and from payment frequencies. Python arguments enter through the
 * constructor, `parse` or `from_frequency`, become a native Period and are stored in a new
 * object's payload. The getters, the text slots and `frequency` read that payload back through
 * `native`. `create` and `is_instance` fetch the class through `type_object`, so neither needs it
 * set up beforehand.
 */
#include "values/period.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "conv/period.hpp"
#include "enums/enumerations.hpp"
#include "kit/args.hpp"
#include "kit/classes.hpp"
#include "kit/entry.hpp"
#include "kit/errors.hpp"
#include "kit/type_check.hpp"
#include "records/pickling.hpp"
#include "time/frequency.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

using Payload = PeriodClass::Payload;
using Fastcall = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

// Refers into the object's payload without a type check: `self` must be a Period and must outlive
// the reference.
const Period& native(PyObject* self) { return payload<Payload>(self).period; }

// The detour through `void (*)()` is the accepted way to store a function of another signature in
// a method table. The call is still correct because the METH_FASTCALL and METH_KEYWORDS flags tell
// Python the real signature.
PyCFunction fastcall(Fastcall function) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

PyObject* new_slot(PyTypeObject* cls, PyObject* args, PyObject* kwargs) {
    return guarded_object([&] {
        static const Signature<2> signature{"Period.__new__()", {{{"length"}, {"units"}}}};
        auto bound = bind(signature, args, kwargs);
        // The length is converted before the units, so when both are wrong the error is about the
        // length.
        std::int32_t length = int32_argument(bound[0], "length");
        TimeUnit units = TimeUnitClass::native_from_py(bound[1]);
        // Builds on the class Python passed in, whereas `create` uses `type_object()`.
        return make_object<Payload>(cls, Payload{Period(length, units)});
    });
}

PyObject* get_length(PyObject* self, void*) { return PyLong_FromLong(native(self).length); }

PyObject* get_units(PyObject* self, void*) {
    return guarded_object([&] { return TimeUnitClass::from_native(native(self).units); });
}

// The null setters make both attributes read-only.
PyGetSetDef getset[] = {
    {"length", &get_length, nullptr, nullptr, nullptr},
    {"units", &get_units, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyObject* parse(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"Period.parse()", {{{"s"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        return PeriodClass::create(period_from_text(named_text_argument(bound[0], "s")));
    });
}

PyObject* from_frequency(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"Period.from_frequency()", {{{"freq"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        // Must come before `number_of`, which is meant for a Frequency object; a frequency's name
        // as text is refused here.
        require_instance(bound[0], FrequencyClass::type_object(), "freq");
        const Frequency frequency = FrequencyClass::to_native(FrequencyClass::number_of(bound[0]));
        // OtherFrequency stands for no particular spacing, so it is refused before `to_period` is
        // asked for one.
        if (frequency == Frequency::OtherFrequency) raise_corvane_error("frequency has no period equivalent");
        return PeriodClass::create(to_period(frequency));
    });
}

// The frequency whose payments lie one period apart; the sign is ignored.
Frequency frequency_of(const Period& period) {
    // Widened to 64 bits first, because the absolute value of -2147483648 does not fit in 32 bits.
    const std::int64_t a = std::llabs(static_cast<std::int64_t>(period.length));
    // Zero is settled here, which also keeps `12 % a` below from dividing by zero. Zero years give
    // Once, zero of another unit NoFrequency.
    if (a == 0) return period.units == TimeUnit::Years ? Frequency::Once : Frequency::NoFrequency;
    switch (period.units) {
        // Units are not converted into each other: 7 days give OtherFrequency, not Weekly.
        case TimeUnit::Days: return a == 1 ? Frequency::Daily : Frequency::OtherFrequency;
        case TimeUnit::Weeks:
            if (a == 1) return Frequency::Weekly;
            if (a == 2) return Frequency::Biweekly;
            if (a == 4) return Frequency::EveryFourthWeek;
            return Frequency::OtherFrequency;
        case TimeUnit::Months:
            // Divisors of 12 pass. For -3 months `a` is 3 and 12 / 3 gives the enumerator of value
            // 4; for 5 months 12 % 5 is 2, hence OtherFrequency. The cast relies on the
            // enumerators' values being payments per year.
            if (a > 12 || 12 % a != 0) return Frequency::OtherFrequency;
            return static_cast<Frequency>(12 / a);  // 12 -> Annual ... 1 -> Monthly
        case TimeUnit::Years: return a == 1 ? Frequency::Annual : Frequency::OtherFrequency;
    }
    // Reached when the unit matches none of the cases.
    return Frequency::OtherFrequency;
}

PyObject* frequency(PyObject* self, PyObject*) {
    return guarded_object([&] { return FrequencyClass::from_native(frequency_of(native(self))); });
}

constexpr int static_method = METH_FASTCALL | METH_KEYWORDS | METH_STATIC;

PyMethodDef methods[] = {
    {"parse", fastcall(&parse), static_method,
     "parse(s)\n--\n\nParses a period text such as \"5Y\", \"6M\" or \"1Y6M\"."},
    {"from_frequency", fastcall(&from_frequency), static_method,
     "from_frequency(freq)\n--\n\nThe period of one payment under a `Frequency`."},
    {"frequency", &frequency, METH_NOARGS, "frequency($self)\n--\n\nThe `Frequency` equivalent of this period."},
    text_reduce_def(),
    {nullptr, nullptr, 0, nullptr},
};

PyObject* str_slot(PyObject* self) {
    return guarded_object([&] { return text_object(native(self).to_string()); });
}

PyObject* repr_slot(PyObject* self) {
    return guarded_object([&] { return text_object("Period('" + native(self).to_string() + "')"); });
}

PyObject* richcompare_slot(PyObject* self, PyObject* other, int op) {
    // For an ordering or a foreign operand Python then tries the other side: `<` between two
    // periods ends in a TypeError, while `==` falls back to identity.
    if ((op != Py_EQ && op != Py_NE) || !PeriodClass::is_instance(self) || !PeriodClass::is_instance(other))
        Py_RETURN_NOTIMPLEMENTED;
    const bool equal = native(self) == native(other);
    return PyBool_FromLong(op == Py_EQ ? equal : !equal);
}

PyTypeObject* build() {
    static const ClassSpec description{
        "Period", "corvane.Period",
        "Period(length, units)\n--\n\nA financial period such as `5Y`, `6M` or `1Y6M`.\n\n"
        "Wherever the bindings expect a period, a `Period` or its string form\nmay be passed.",
        false, true};
    // The hash slot is set to the refusing function, so `hash()` raises TypeError and a period
    // cannot be a dict key or set member.
    return build_type<Payload>(description, {
                                         {Py_tp_new, reinterpret_cast<void*>(&new_slot)},
                                         {Py_tp_init, reinterpret_cast<void*>(&init_noop)},
                                         {Py_tp_methods, methods},
                                         {Py_tp_getset, getset},
                                         {Py_tp_str, reinterpret_cast<void*>(&str_slot)},
                                         {Py_tp_repr, reinterpret_cast<void*>(&repr_slot)},
                                         {Py_tp_richcompare, reinterpret_cast<void*>(&richcompare_slot)},
                                         {Py_tp_hash, reinterpret_cast<void*>(&PyObject_HashNotImplemented)},
                                     });
}

}  // namespace

PyTypeObject* PeriodClass::type_object() {
    static PyTypeObject* cell = nullptr;
    return lazy_type(cell, "Period", &build);
}

// The `py::` is needed: inside the class the bare name finds this one-argument member and hides
// the free function.
bool PeriodClass::is_instance(PyObject* value) { return py::is_instance(value, type_object()); }

// Returns a copy, which stays valid after the Python object is gone.
Period PeriodClass::extract(PyObject* value) { return native(value); }

nb::object PeriodClass::create(Period period) { return make_object<Payload>(type_object(), Payload{period}); }

}  // namespace corvane::py
