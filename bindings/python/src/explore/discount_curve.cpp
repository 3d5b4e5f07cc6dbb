// DiscountCurve: one bootstrapped discount curve of a pricing context, read through
// a shared handle. Every number returned is the value part of the curve's active
// result. Reads made from Python record nothing on the thread's tape: their
// results leave as plain floats, so no sensitivity can ever read them.
#include <string>
#include <utility>

#include "ad/forward.hpp"
#include "conv/dataframe.hpp"
#include "conv/date.hpp"
#include "enums/enumerations.hpp"
#include "enums/market_index.hpp"
#include "explore/explorers.hpp"
#include "kit/args.hpp"
#include "kit/classes.hpp"
#include "kit/entry.hpp"
#include "kit/errors.hpp"
#include "kit/thread.hpp"
#include "records/class_helpers.hpp"
#include "values/date.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

// Handed to ThreadBound in create_discount_curve as the name of the bound object.
constexpr const char* native_name = "corvane.DiscountCurve";

// The element sits behind ThreadBound, and the methods below reach it through held rather than
// directly.
struct DiscountCurvePayload {
    ThreadBound<CurveElement> element;
};

// The reference points into the Python object, so it is good only while self is alive, as it is
// for the length of a method call.
const CurveElement& held(PyObject* self) { return payload<DiscountCurvePayload>(self).element.get(); }

// The curve's answer; a refusal (a date before the reference date, one beyond the
// pillars without extrapolation) names the curve, its reference date and the dates
// asked for: "DiscountCurve 'SOFR' (reference date 2025-01-02) at 2024-12-02: ...".
double answer(Result<DualFwd> result, const CurveElement& element, const std::string& asked) {
    // Takes the result by value so that the error can be moved into the new one with its context
    // added in front.
    if (!result) {
        // Must not return, since the line after the branch reads the value of the result. The
        // borrow here is taken while the caller's own is still held, because that temporary lives
        // until the end of the caller's full expression; borrow therefore has to allow overlapping
        // readers.
        raise_core_error(CoreError::with_context(
            std::move(result).error(), "DiscountCurve '" + element.market_index.to_string() + "' (reference date " +
                                           element.borrow()->reference_date().to_string() + ") " + asked));
    }
    return result->v();
}

// Converts the date before asking the curve, so a bad argument is reported as such and never gets
// the curve context that answer adds.
PyObject* discount_factor(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        // Lasts until the lambda is left, by return or by exception, and must stand before the
        // curve is read to cover the calculation.
        const RecordingPause pause;  // the number leaves as a plain float
        static const Signature<1> signature{"DiscountCurve.discount_factor()", {{{"date"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        const CurveElement& element = held(self);
        const Date date = date_from_py(bound[0]);
        const double factor = answer(element.borrow()->discount_factor(date), element, "at " + date.to_string());
        return nb::steal(PyFloat_FromDouble(factor));
    });
}

// The two optional arguments are converted before the dates, so a bad compounding is reported
// ahead of a bad start date. Both dates go into the refusal text, as in "from 2024-12-02 to
// 2025-03-03".
PyObject* forward_rate(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        const RecordingPause pause;  // the number leaves as a plain float
        // A false flag marks an argument that may be left out. The positions in this list are the
        // indices used with bound below: 2 is compounding and 3 is frequency.
        static const Signature<4> signature{"DiscountCurve.forward_rate()",
                                            {{{"start"}, {"end"}, {"compounding", false}, {"frequency", false}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        const CurveElement& element = held(self);
        const Compounding compounding =
            bound.given(2) ? CompoundingClass::native_from_py(bound[2]) : Compounding::Simple;
        const Frequency frequency = bound.given(3) ? FrequencyClass::native_from_py(bound[3]) : Frequency::Annual;
        const Date start = date_from_py(bound[0]);
        const Date end = date_from_py(bound[1]);
        // A curve's own forward rate: the year fraction in the curve's day counter.
        const RateDefinition definition{element.borrow()->day_counter(), compounding, frequency};
        const double rate = answer(element.borrow()->forward_rate(start, end, definition), element,
                                   "from " + start.to_string() + " to " + end.to_string());
        return nb::steal(PyFloat_FromDouble(rate));
    });
}

// Fills two lists in step, one entry each per pillar, so the columns have equal length and a row
// pairs a date with its factor. Without pillars the table has both columns and no rows.
PyObject* nodes(PyObject* self, PyObject*) {
    return guarded_object([&] {
        const CurveElement& element = held(self);
        nb::list dates;
        nb::list factors;
        for (const auto& [date, factor] : element.borrow()->pillars()) {
            // Dates enter the table as text, not as Date objects.
            dates.append(text_object(date.to_string()));
            // PyFloat_FromDouble returns a new reference; steal takes it over, so it is released
            // with its holder instead of leaking.
            factors.append(nb::steal(PyFloat_FromDouble(factor.v())));
        }
        return columns_to_dataframe({{"date", dates}, {"discount_factor", factors}});
    });
}

// The borrow lasts until the return expression is complete, so the table is fully built before the
// curve is let go.
PyObject* pillars(PyObject* self, PyObject*) {
    return guarded_object([&] { return pillar_table(*held(self).borrow()); });
}

// Makes a new object on each access, so two reads are equal under == but are not the same object.
PyObject* market_index(PyObject* self, void*) {
    return guarded_object([&] { return MarketIndexClass::create(held(self).market_index); });
}

PyObject* reference_date(PyObject* self, void*) {
    return guarded_object([&] { return DateClass::create(held(self).borrow()->reference_date()); });
}

PyObject* day_counter(PyObject* self, void*) {
    return guarded_object([&] { return DayCounterClass::from_native(held(self).borrow()->day_counter()); });
}

// Shows the native display text. For an Other index that is the bare name, whereas str of the
// market_index attribute adds the "OTHER:" prefix.
PyObject* repr(PyObject* self) {
    return guarded_object(
        [&] { return text_object("DiscountCurve(market_index='" + held(self).market_index.to_string() + "')"); });
}

// The null second function of each entry is the missing setter: assigning to one of these
// attributes raises AttributeError.
PyGetSetDef getset[] = {
    {"market_index", &market_index, nullptr, "Market index the curve discounts.", nullptr},
    {"reference_date", &reference_date, nullptr, "Curve reference date.", nullptr},
    {"day_counter", &day_counter, nullptr, "Day count convention of the curve, if available.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The keyword-taking functions need as_method to fit the table; nodes and pillars already have the
// plain two-argument form that METH_NOARGS expects. The flag and the function's parameters must
// change together.
PyMethodDef methods[] = {
    {"discount_factor", as_method(&discount_factor), fastcall_method,
     "discount_factor($self, date)\n--\n\nDiscount factor at a date."},
    {"forward_rate", as_method(&forward_rate), fastcall_method,
     "forward_rate($self, start, end, compounding=None, frequency=None)\n--\n\n"
     "Forward rate between two dates (default Simple / Annual)."},
    {"nodes", &nodes, METH_NOARGS,
     "nodes($self)\n--\n\nCurve nodes as a DataFrame with columns `date` and `discount_factor`."},
    {"pillars", &pillars, METH_NOARGS,
     "pillars($self)\n--\n\nCurve pillars (bootstrap instruments) as a DataFrame with columns\n`label` and `value`."},
    {nullptr, nullptr, 0, nullptr},
};

// The type keeps pointers to the getset and method tables, which is why they live at namespace
// scope rather than in this function.
PyTypeObject* build() {
    static const ClassSpec class_spec{"DiscountCurve", "corvane.DiscountCurve",
                                "A bootstrapped discount curve, as constructed by the pricing context."};
    return build_type<DiscountCurvePayload>(class_spec, {
                                                      {Py_tp_getset, getset},
                                                      {Py_tp_methods, methods},
                                                      {Py_tp_repr, reinterpret_cast<void*>(&repr)},
                                                  });
}

}  // namespace

PyTypeObject* discount_curve_type() {
    static PyTypeObject* cell = nullptr;
    return lazy_type(cell, "DiscountCurve", &build);
}

// The payload holds its own copy of the element, so the caller's reference need not outlive this
// call.
nb::object create_discount_curve(const CurveElement& element) {
    return make_object<DiscountCurvePayload>(discount_curve_type(),
                                             DiscountCurvePayload{ThreadBound<CurveElement>(element, native_name)});
}

// Works on the ExposedPillars interface rather than on a curve; the pillars method passes its
// borrowed curve as one.
nb::object pillar_table(const ExposedPillars& object) {
    nb::list labels;
    nb::list values;
    // An object without labelled pillars is not an error: both lists stay empty and the caller
    // still gets a table with the columns label and value.
    if (auto pillars = object.labelled_pillars()) {
        for (const auto& [label, value] : *pillars) {
            labels.append(text_object(label));
            // Each value is reached through a pointer, which must not be null, and only its value
            // part goes into the table.
            values.append(nb::steal(PyFloat_FromDouble(value->v())));
        }
    }
    return columns_to_dataframe({{"label", labels}, {"value", values}});
}

}  // namespace corvane::py
