/*
 * Exposes zero-rate curves to Python as two classes, one with dated pillars and one with tenor
 * pillars, whose objects both hold a native ZeroRateCurve<double>. Each constructor binds eight
 * arguments, converts them in a fixed order and hands dates to make_curve; the tenor class first
 * turns its tenors into dates. Queries, getters and repr are written once, as a template over the
 * payload, and take a shared borrow before they read the curve. Dicts and JSON files load into the
 * dated class only. Building either type also registers its record writer, through which to_native
 * turns such an object into a curve record.
 */
#include "curves/zero_rate_curves.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "conv/date.hpp"
#include "conv/period.hpp"
#include "conv/to_native.hpp"
#include "enums/enumerations.hpp"
#include "kit/args.hpp"
#include "kit/borrow.hpp"
#include "kit/classes.hpp"
#include "kit/entry.hpp"
#include "kit/errors.hpp"
#include "kit/type_check.hpp"
#include "records/class_helpers.hpp"
#include "records/descriptions/zero_rate_curve_data.hpp"
#include "records/dict_sink.hpp"
#include "records/loading.hpp"
#include "records/pickling.hpp"
#include "values/date.hpp"
#include "values/period.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

// Passed to the readers and errors of both loading paths, so a bad dict and a bad file are
// reported under one name.
constexpr std::string_view label = "zero-rate curve";

// The native state inside a ZeroRateTermStructure object. The code here takes only shared borrows
// of it and never alters the curve once the object is made.
struct DatedCurvePayload {
    ZeroRateCurve<double> curve;
    BorrowState borrow;
};

// Keeps the tenors beside the curve because the curve is created from dates alone. Queries use
// only the curve; the tenors serve the getter that hands them back.
struct TenorCurvePayload {
    std::vector<Period> tenors;  // as given: neither sorted nor normalised
    ZeroRateCurve<double> curve;
    BorrowState borrow;
};

// The caller chooses Payload, so it must already know the class of self, either from the slot the
// function is installed in or from an is_instance test.
template <class Payload>
Payload& held(PyObject* self) {
    return payload<Payload>(self);
}

// ---- construction -------------------------------------------------------------

// What both constructors share once the pillar dates are known.
struct CurveArguments {
    Date reference_date;
    std::vector<double> rates;
    // This field and interpolator hold no meaningful value until finish_arguments has run, so
    // make_curve has to come after it.
    RateDefinition rate_definition;
    Interpolator interpolator;
    bool enable_extrapolation;
};

// Fills in the fields that both constructors convert last. An argument that bound.given reports as
// absent gets its default, so a call with none of the three yields Actual365, Continuous and
// Annual. The indices are positions in curve_signature, and the two must change together.
void finish_arguments(CurveArguments& arguments, const Arguments<8>& bound, std::string_view interpolator_text) {
    arguments.rate_definition.day_counter =
        bound.given(3) ? DayCounterClass::native_from_py(bound[3]) : DayCounter::Actual365;
    arguments.rate_definition.compounding =
        bound.given(4) ? CompoundingClass::native_from_py(bound[4]) : Compounding::Continuous;
    arguments.rate_definition.frequency =
        bound.given(5) ? FrequencyClass::native_from_py(bound[5]) : Frequency::Annual;
    // The name is looked up only here, although its text was taken earlier, so an unknown
    // interpolator is reported after every other argument has converted.
    arguments.interpolator = read_value_from_text<Interpolator>(interpolator_text, "interpolator");
}

// Both parameters are taken by value so that the rates and dates can be moved into the curve.
// Whether they fit together is for ZeroRateCurve::create to decide; value_or_raise turns its
// refusal into a Python exception.
ZeroRateCurve<double> make_curve(CurveArguments arguments, std::vector<Date> dates) {
    return value_or_raise(ZeroRateCurve<double>::create(arguments.reference_date, std::move(dates),
                                                        std::move(arguments.rates), arguments.rate_definition,
                                                        arguments.interpolator, arguments.enable_extrapolation));
}

// The reference date advanced by a tenor, or a CorvaneError when the pillar would
// leave the supported date range (a user's tenor is no broken invariant).
Date tenor_date(Date reference, const Period& tenor) {
    // Worked in 64 bits so that a large length times 7 or 12 is compared with the range instead of
    // wrapping in a narrower integer.
    const std::int64_t length = tenor.length;
    bool inside = true;
    switch (tenor.units) {
        case TimeUnit::Days:
        case TimeUnit::Weeks: {
            // Day and week tenors may land on 2 January of min_year at the earliest and on 31
            // December of max_year at the latest. Both limits are computed once, on first use.
            static const std::int64_t first = Date::from_ymd(Date::min_year, 1, 2).serial();
            static const std::int64_t last = Date::from_ymd(Date::max_year, 12, 31).serial();
            // A tenor of 2 weeks adds 14 to the serial, one of 2 days adds 2, and a negative
            // length moves back.
            const std::int64_t serial = reference.serial() + length * (tenor.units == TimeUnit::Weeks ? 7 : 1);
            inside = serial >= first && serial <= last;
            break;
        }
        case TimeUnit::Months:
        case TimeUnit::Years: {
            const std::int64_t months = length * (tenor.units == TimeUnit::Years ? 12 : 1);
            const CivilDate civil = reference.civil();
            // Counts months from year 0 with January as 0, so that carrying into another year is
            // plain addition. November 2024 plus 3 months is 2024 * 12 + 10 + 3 = 24301, and 24301
            // / 12 gives 2025, with remainder 1 for February.
            const std::int64_t month_index = std::int64_t{civil.year} * 12 + (civil.month - 1) + months;
            // Integer division truncates towards zero, so a negative index is rounded down by
            // hand: -1 and -12 both give year -1, and -13 gives -((13 + 11) / 12) = -2. Plain
            // division would put -1 in year 0.
            const std::int64_t year = month_index >= 0 ? month_index / 12 : -((-month_index + 11) / 12);
            // Only the year is tested. A month or year tenor that lands anywhere in min_year is
            // refused, while all of max_year is accepted.
            inside = year > Date::min_year && year <= Date::max_year;
            break;
        }
    }
    if (!inside) {
        raise_core_error(CoreError::invalid_value("Tenor " + tenor.to_string() + " from " + reference.to_string() +
                                                  " leaves the supported date range"));
    }
    // The result of add_period is returned unchecked, so the range has to be settled before this
    // call.
    return reference.add_period(tenor);
}

// Describes the parameters of both constructors, which differ only in the name of the second. The
// order fixes what bound[0] to bound[7] mean throughout the construction code. The last five carry
// the flags of optional, keyword-only parameters, in agreement with the class docstrings.
Signature<8> curve_signature(const char* full_name, const char* pillars_name) {
    return {full_name,
            {{{"reference_date"},
              {pillars_name},
              {"rates"},
              {"day_counter", false, true},
              {"compounding", false, true},
              {"frequency", false, true},
              {"interpolator", false, true},
              {"enable_extrapolation", false, true}}}};
}

// Converts every argument but the pillars' elements, in the constructors' order.
CurveArguments convert_arguments(const Arguments<8>& bound, const char* pillars_name, nb::list& pillars) {
    // Both containers are taken before any element is converted, so a rates argument of the wrong
    // kind is reported ahead of a bad pillar. The pillars stay Python objects in the caller's
    // list, because one class reads them as dates and the other as tenors.
    pillars = sequence_argument(bound[1], pillars_name);
    nb::list rate_items = sequence_argument(bound[2], "rates");
    CurveArguments arguments{};
    for (nb::handle item : rate_items) arguments.rates.push_back(number_argument(item.ptr(), "rates"));
    return arguments;
}

// Carries the two switches from their early conversion to their later use. The interpolator text
// is an owned copy, independent of the Python string.
struct TextAndFlag {
    std::string interpolator;
    bool enable_extrapolation;
};

// Tests for null, not with bound.given as finish_arguments does. The defaults set here, "Linear"
// and false, also appear in both class docstrings and must stay equal to them.
TextAndFlag convert_switches(const Arguments<8>& bound) {
    TextAndFlag result{"Linear", false};
    if (bound[6] != nullptr) result.interpolator = std::string(text_argument(bound[6], "interpolator"));
    if (bound[7] != nullptr) result.enable_extrapolation = bool_argument(bound[7], "enable_extrapolation");
    return result;
}

// The order of the steps decides which error a caller sees when several arguments are bad:
// containers and rates, then the switches, the reference date, the pillar dates, and last the rate
// definition and interpolator name. The curve is complete before make_object is called, so a
// refused curve never leaves a half-filled object.
PyObject* new_dated(PyTypeObject* cls, PyObject* args, PyObject* kwargs) {
    return guarded_object([&] {
        static const Signature<8> signature = curve_signature("ZeroRateTermStructure.__new__()", "dates");
        auto bound = bind(signature, args, kwargs);
        nb::list items;
        CurveArguments arguments = convert_arguments(bound, "dates", items);
        const TextAndFlag switches = convert_switches(bound);
        arguments.enable_extrapolation = switches.enable_extrapolation;
        arguments.reference_date = date_argument(bound[0], "reference_date");
        std::vector<Date> dates;
        for (nb::handle item : items) dates.push_back(date_argument(item.ptr(), "dates"));
        finish_arguments(arguments, bound, switches.interpolator);
        return make_object<DatedCurvePayload>(cls, DatedCurvePayload{make_curve(std::move(arguments), std::move(dates)), {}});
    });
}

// Follows the order of new_dated up to finish_arguments and then derives the pillar dates. A tenor
// that leaves the date range is therefore reported only after all arguments have converted.
PyObject* new_tenor_based(PyTypeObject* cls, PyObject* args, PyObject* kwargs) {
    return guarded_object([&] {
        static const Signature<8> signature = curve_signature("TenorBasedZeroRateTermStructure.__new__()", "tenors");
        auto bound = bind(signature, args, kwargs);
        nb::list items;
        CurveArguments arguments = convert_arguments(bound, "tenors", items);
        const TextAndFlag switches = convert_switches(bound);
        arguments.enable_extrapolation = switches.enable_extrapolation;
        arguments.reference_date = date_argument(bound[0], "reference_date");
        std::vector<Period> tenors;
        // Each item is converted on its own, so one list may mix Period objects with text such as
        // "6M".
        for (nb::handle item : items) tenors.push_back(period_from_py(item.ptr()));
        finish_arguments(arguments, bound, switches.interpolator);
        // Calendar arithmetic only: no calendar, no business-day adjustment.
        std::vector<Date> dates;
        // Every tenor counts from the reference date, not from the pillar before it: 1Y and 2Y
        // from 15 March 2024 give 15 March 2025 and 15 March 2026.
        for (const Period& tenor : tenors) dates.push_back(tenor_date(arguments.reference_date, tenor));
        // Moves arguments away, so the reference date must have been used before this point.
        ZeroRateCurve<double> curve = make_curve(std::move(arguments), std::move(dates));
        return make_object<TenorCurvePayload>(cls, TenorCurvePayload{std::move(tenors), std::move(curve), {}});
    });
}

// ---- loading ------------------------------------------------------------------

nb::object wrap(ZeroRateCurve<double> curve) {
    // The type is fixed. from_dict and from_json are static and make no use of a class argument,
    // so what they load is a plain ZeroRateTermStructure.
    return make_object<DatedCurvePayload>(zero_rate_term_structure_type(), DatedCurvePayload{std::move(curve), {}});
}

// Works in two stages that can fail separately: the Python value is read into a record, then the
// record is made into a curve. An error of the second stage is wrapped in a RecordError so that it
// is raised under the same label as one of the first.
ZeroRateCurve<double> curve_from_object(PyObject* value) {
    const ZeroRateCurveData data = read_record_from_object<ZeroRateCurveData>(value, label);
    Result<ZeroRateCurve<double>> curve = ZeroRateCurve<double>::from_curve_data(data);
    if (!curve) raise_invalid(label, RecordError{curve.error().to_string()});
    return std::move(curve).take();
}

PyObject* from_dict(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"ZeroRateTermStructure.from_dict()", {{{"obj"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        return wrap(curve_from_object(bound[0]));
    });
}

PyObject* from_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"ZeroRateTermStructure.from_json()", {{{"path"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        const std::string path = path_argument(bound[0], "path");
        const std::string text = read_json_file_text(path, label);
        // The parser yields the curve straight from the text, with no Python dict in between, so
        // this path does not go through curve_from_object. Errors in the content name the file as
        // well as the label.
        RecordResult<ZeroRateCurve<double>> curve = records::parse_zero_rate_curve_data_json_document(text);
        if (!curve) raise_invalid_in_file(label, path, curve.error());
        return wrap(std::move(curve).take());
    });
}

// ---- queries, shared by both classes -------------------------------------------

template <class Payload>
struct CurveMembers {
    // Specialised below for each payload. A further payload type needs its own definition, or the
    // program will not link.
    static const char* class_name();

    // A failed Result becomes the Python exception for its error; a value becomes a new Python
    // float owned by the returned object.
    static nb::object float_result(const Result<double>& value) {
        if (!value) raise_core_error(value.error());
        return nb::steal(PyFloat_FromDouble(*value));
    }

    static std::string full_name(const char* method) { return std::string(class_name()) + "." + method + "()"; }

    static PyObject* zero_rate(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        return guarded_object([&] {
            // The signature is built from name.c_str(), so the string must live as long as it
            // does: both are static, and name comes first. Each instantiation of the template has
            // its own pair, which is how the two classes report their own names.
            static const std::string name = full_name("zero_rate");
            static const Signature<1> signature{name.c_str(), {{{"date"}}}};
            auto bound = bind(signature, args, nargs, kwnames);
            // Held until the lambda returns, so the reference to the curve stays covered while the
            // argument is converted.
            BorrowState::Shared guard(held<Payload>(self).borrow);
            const ZeroRateCurve<double>& curve = held<Payload>(self).curve;
            const Date date = date_from_py(bound[0]);
            // The curve's zero_rate wants a time, so the date is measured with the curve's own day
            // counter. Under Actual365 a date 73 days after the reference date becomes 73 / 365 =
            // 0.2.
            const double t = year_fraction(curve.rate_definition().day_counter, curve.reference_date(), date);
            return float_result(curve.zero_rate(t));
        });
    }

    static PyObject* zero_rate_from_time(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        return guarded_object([&] {
            static const std::string name = full_name("zero_rate_from_time");
            static const Signature<1> signature{name.c_str(), {{{"time"}}}};
            auto bound = bind(signature, args, nargs, kwnames);
            BorrowState::Shared guard(held<Payload>(self).borrow);
            // The time is used as given. It matches zero_rate for a date only if the caller
            // measured it with the curve's day counter from its reference date.
            return float_result(held<Payload>(self).curve.zero_rate(number_argument(bound[0], "time")));
        });
    }

    static PyObject* discount_factor(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        return guarded_object([&] {
            static const std::string name = full_name("discount_factor");
            static const Signature<1> signature{name.c_str(), {{{"date"}}}};
            auto bound = bind(signature, args, nargs, kwnames);
            BorrowState::Shared guard(held<Payload>(self).borrow);
            // Here the curve takes the date itself, unlike its zero_rate; a time has to go to
            // discount_factor_from_time instead.
            return float_result(held<Payload>(self).curve.discount_factor(date_from_py(bound[0])));
        });
    }

    static PyObject* discount_factor_from_time(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                               PyObject* kwnames) {
        return guarded_object([&] {
            static const std::string name = full_name("discount_factor_from_time");
            static const Signature<1> signature{name.c_str(), {{{"time"}}}};
            auto bound = bind(signature, args, nargs, kwnames);
            BorrowState::Shared guard(held<Payload>(self).borrow);
            return float_result(held<Payload>(self).curve.discount_factor_from_time(number_argument(bound[0], "time")));
        });
    }

    static PyObject* forward_rate(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        return guarded_object([&] {
            static const std::string name = full_name("forward_rate");
            // The last two parameters lack the third flag used in curve_signature, in line with
            // the docstring, which has no * before them: they may be given by position.
            static const Signature<4> signature{
                name.c_str(), {{{"start_date"}, {"end_date"}, {"compounding", false}, {"frequency", false}}}};
            auto bound = bind(signature, args, nargs, kwnames);
            BorrowState::Shared guard(held<Payload>(self).borrow);
            const ZeroRateCurve<double>& curve = held<Payload>(self).curve;
            const Date start = date_from_py(bound[0]);
            const Date end = date_from_py(bound[1]);
            // Compounding and frequency default separately: passing only a frequency keeps the
            // curve's compounding.
            const Compounding compounding = bound.given(2) ? CompoundingClass::native_from_py(bound[2])
                                                           : curve.rate_definition().compounding;
            const Frequency frequency =
                bound.given(3) ? FrequencyClass::native_from_py(bound[3]) : curve.rate_definition().frequency;
            // The day counter cannot be chosen by the caller; the curve's own is used.
            return float_result(curve.forward_rate(
                start, end, RateDefinition{curve.rate_definition().day_counter, compounding, frequency}));
        });
    }

    static PyObject* forward_rate_from_time(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                            PyObject* kwnames) {
        return guarded_object([&] {
            static const std::string name = full_name("forward_rate_from_time");
            static const Signature<2> signature{name.c_str(), {{{"start"}, {"end"}}}};
            auto bound = bind(signature, args, nargs, kwnames);
            BorrowState::Shared guard(held<Payload>(self).borrow);
            // Converted in separate statements so that a bad start is reported before a bad end;
            // as arguments of one call their order would be unspecified.
            const double start = number_argument(bound[0], "start");
            const double end = number_argument(bound[1], "end");
            return float_result(held<Payload>(self).curve.forward_rate_from_time(start, end));
        });
    }

    // The record is made from the curve alone, so a tenor-based object exports its pillar dates
    // and not its tenors. Passing the result to from_dict gives an object of the dated class.
    static PyObject* to_dict(PyObject* self, PyObject*) {
        return guarded_object([&] {
            BorrowState::Shared guard(held<Payload>(self).borrow);
            return to_python_value(zero_rate_curve_data(held<Payload>(self).curve));
        });
    }

    static PyObject* repr(PyObject* self) {
        return guarded_object([&] {
            BorrowState::Shared guard(held<Payload>(self).borrow);
            const ZeroRateCurve<double>& curve = held<Payload>(self).curve;
            // Shows the number of pillars rather than the pillars, so the text stays short for
            // long curves; a curve with three ends in "pillars=3)".
            return text_object(std::string(class_name()) + "(reference_date=" + curve.reference_date().to_string() +
                               ", pillars=" + std::to_string(curve.dates().size()) + ")");
        });
    }

    // Getters.
    template <class Make>
    static PyObject* get(PyObject* self, Make make) {
        // The common frame of the getters. The borrow ends with this lambda, so make must return
        // an object of its own and nothing that refers into the payload.
        return guarded_object([&] {
            BorrowState::Shared guard(held<Payload>(self).borrow);
            return nb::object(make(held<Payload>(self)));
        });
    }
    static PyObject* reference_date(PyObject* self, void*) {
        return get(self, [](const Payload& p) { return DateClass::create(p.curve.reference_date()); });
    }
    static PyObject* dates(PyObject* self, void*) {
        // A new list on each access, so changing it does not touch the curve. For a tenor-based
        // object these are the dates derived from its tenors.
        return get(self, [](const Payload& p) {
            nb::list list;
            for (Date date : p.curve.dates()) list.append(DateClass::create(date));
            return list;
        });
    }
    static PyObject* rates(PyObject* self, void*) {
        return get(self, [](const Payload& p) {
            nb::list list;
            for (double rate : p.curve.rates()) list.append(nb::steal(PyFloat_FromDouble(rate)));
            return list;
        });
    }
    static PyObject* day_counter(PyObject* self, void*) {
        return get(self, [](const Payload& p) { return DayCounterClass::from_native(p.curve.rate_definition().day_counter); });
    }
    static PyObject* compounding(PyObject* self, void*) {
        return get(self, [](const Payload& p) { return CompoundingClass::from_native(p.curve.rate_definition().compounding); });
    }
    static PyObject* frequency(PyObject* self, void*) {
        return get(self, [](const Payload& p) { return FrequencyClass::from_native(p.curve.rate_definition().frequency); });
    }
    static PyObject* interpolator(PyObject* self, void*) {
        return get(self, [](const Payload& p) { return text_object(records::name_of(p.curve.interpolator())); });
    }
    static PyObject* enable_extrapolation(PyObject* self, void*) {
        return get(self, [](const Payload& p) { return nb::bool_(p.curve.enable_extrapolation()); });
    }

    // Returns the entries without the null one that ends a method table, so that each builder can
    // add its own before closing the list.
    static std::vector<PyMethodDef> query_methods() {
        return {
            {"zero_rate", as_method(&zero_rate), fastcall_method,
             "zero_rate($self, date)\n--\n\nZero rate at a date, in the curve's rate definition."},
            {"zero_rate_from_time", as_method(&zero_rate_from_time), fastcall_method,
             "zero_rate_from_time($self, time)\n--\n\nZero rate at a year fraction from the reference date."},
            {"discount_factor", as_method(&discount_factor), fastcall_method,
             "discount_factor($self, date)\n--\n\nDiscount factor at a date."},
            {"discount_factor_from_time", as_method(&discount_factor_from_time), fastcall_method,
             "discount_factor_from_time($self, time)\n--\n\nDiscount factor at a year fraction from the reference date."},
            {"forward_rate", as_method(&forward_rate), fastcall_method,
             "forward_rate($self, start_date, end_date, compounding=None, frequency=None)\n--\n\nForward rate between "
             "two dates; compounding and frequency default to the curve's own."},
            {"forward_rate_from_time", as_method(&forward_rate_from_time), fastcall_method,
             "forward_rate_from_time($self, start, end)\n--\n\nSimple forward rate between two year fractions."},
            {"to_dict", &to_dict, METH_NOARGS, "to_dict($self)\n--\n\nExports the equivalent dated curve."},
        };
    }

    // Left unterminated like query_methods. The null in the setter position makes each property
    // read-only.
    static std::vector<PyGetSetDef> getters() {
        return {
            {"reference_date", &reference_date, nullptr, "Reference date (time 0).", nullptr},
            {"dates", &dates, nullptr, "Pillar dates.", nullptr},
            {"rates", &rates, nullptr, "Zero rates at the pillars.", nullptr},
            {"day_counter", &day_counter, nullptr, "Day counter of the rates.", nullptr},
            {"compounding", &compounding, nullptr, "Compounding of the rates.", nullptr},
            {"frequency", &frequency, nullptr, "Compounding frequency of the rates.", nullptr},
            {"interpolator", &interpolator, nullptr, "Interpolator name.", nullptr},
            {"enable_extrapolation", &enable_extrapolation, nullptr, "Whether times outside the pillars are answered.",
             nullptr},
        };
    }
};

// The specialisations have to stand ahead of the code that instantiates members calling
// class_name, which the two type builders do.
template <>
const char* CurveMembers<DatedCurvePayload>::class_name() {
    return "ZeroRateTermStructure";
}
template <>
const char* CurveMembers<TenorCurvePayload>::class_name() {
    return "TenorBasedZeroRateTermStructure";
}

using Dated = CurveMembers<DatedCurvePayload>;
using TenorBased = CurveMembers<TenorCurvePayload>;

// Stands outside CurveMembers because only this payload has tenors, yet borrows through the same
// get.
PyObject* tenors(PyObject* self, void*) {
    return TenorBased::get(self, [](const TenorCurvePayload& p) {
        nb::list list;
        for (const Period& tenor : p.tenors) list.append(PeriodClass::create(tenor));
        return list;
    });
}

// Gives the same record as to_dict, but as a C++ function that lets exceptions pass, where to_dict
// is wrapped by guarded_object. Its signature is that of RecordWriter, so its address can be
// registered.
template <class Payload>
nb::object record_writer(PyObject* value) {
    BorrowState::Shared guard(held<Payload>(value).borrow);
    return to_python_value(zero_rate_curve_data(held<Payload>(value).curve));
}

PyTypeObject* build_dated() {
    // Static because CPython keeps pointers into the method and property tables for the life of
    // the type; the vectors must not change once the type is built.
    static std::vector<PyMethodDef> methods = [] {
        std::vector<PyMethodDef> list{
            {"from_dict", as_method(&from_dict), fastcall_static,
             "from_dict(obj)\n--\n\nBuilds a dated curve from its record dict."},
            {"from_json", as_method(&from_json), fastcall_static,
             "from_json(path)\n--\n\nLoads a dated curve from a JSON file."},
            reduce_def<&record_writer<DatedCurvePayload>>(),
        };
        for (const PyMethodDef& method : Dated::query_methods()) list.push_back(method);
        // CPython reads the table up to this null entry, so anything added after it would be
        // ignored.
        list.push_back({nullptr, nullptr, 0, nullptr});
        return list;
    }();
    static std::vector<PyGetSetDef> getset = [] {
        std::vector<PyGetSetDef> list = Dated::getters();
        list.push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
        return list;
    }();
    static const ClassSpec class_spec{
        "ZeroRateTermStructure", "corvane.ZeroRateTermStructure",
        "ZeroRateTermStructure(reference_date, dates, rates, *, day_counter=None, compounding=None, frequency=None, "
        "interpolator=\"Linear\", enable_extrapolation=False)\n--\n\nA zero-rate curve with dated pillars.",
        false, true};
    // Construction is finished in new_dated, which leaves the init slot with nothing to set up.
    PyTypeObject* type = build_type<DatedCurvePayload>(class_spec, {
                                                                 {Py_tp_new, reinterpret_cast<void*>(&new_dated)},
                                                                 {Py_tp_init, reinterpret_cast<void*>(&init_noop)},
                                                                 {Py_tp_methods, methods.data()},
                                                                 {Py_tp_getset, getset.data()},
                                                                 {Py_tp_repr, reinterpret_cast<void*>(&Dated::repr)},
                                                             });
    // Registration appends without looking for duplicates, so the builder should run once; it is
    // reached through lazy_type.
    register_record_writer(type, &record_writer<DatedCurvePayload>);
    return type;
}

// Built like the dated class, but with the tenors property and without from_dict, from_json or the
// reduce entry.
PyTypeObject* build_tenor_based() {
    static std::vector<PyMethodDef> methods = [] {
        std::vector<PyMethodDef> list = TenorBased::query_methods();
        list.push_back({nullptr, nullptr, 0, nullptr});
        return list;
    }();
    static std::vector<PyGetSetDef> getset = [] {
        std::vector<PyGetSetDef> list = TenorBased::getters();
        list.push_back({"tenors", &tenors, nullptr, "Pillar tenors, as given.", nullptr});
        list.push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
        return list;
    }();
    static const ClassSpec class_spec{
        "TenorBasedZeroRateTermStructure", "corvane.TenorBasedZeroRateTermStructure",
        "TenorBasedZeroRateTermStructure(reference_date, tenors, rates, *, day_counter=None, compounding=None, "
        "frequency=None, interpolator=\"Linear\", enable_extrapolation=False)\n--\n\nA zero-rate curve with tenor "
        "pillars.",
        false, true};
    PyTypeObject* type =
        build_type<TenorCurvePayload>(class_spec, {
                                                {Py_tp_new, reinterpret_cast<void*>(&new_tenor_based)},
                                                {Py_tp_init, reinterpret_cast<void*>(&init_noop)},
                                                {Py_tp_methods, methods.data()},
                                                {Py_tp_getset, getset.data()},
                                                {Py_tp_repr, reinterpret_cast<void*>(&TenorBased::repr)},
                                            });
    // From here on, to_native writes a tenor-based object as the same kind of dated record as the
    // other class.
    register_record_writer(type, &record_writer<TenorCurvePayload>);
    return type;
}

}  // namespace

PyTypeObject* zero_rate_term_structure_type() {
    // Starts null and is handed to lazy_type together with the builder, so the type is made on
    // request and not at load time. Each class needs a cell of its own.
    static PyTypeObject* cell = nullptr;
    return lazy_type(cell, "ZeroRateTermStructure", &build_dated);
}

PyTypeObject* tenor_based_zero_rate_term_structure_type() {
    static PyTypeObject* cell = nullptr;
    return lazy_type(cell, "TenorBasedZeroRateTermStructure", &build_tenor_based);
}

nb::object create_zero_rate_term_structure(ZeroRateCurve<double> curve) { return wrap(std::move(curve)); }

// Collects what from_curve_data needs to build the curve again. The initialiser is positional, so
// its order must follow the fields of ZeroRateCurveData.
ZeroRateCurveData zero_rate_curve_data(const ZeroRateCurve<double>& curve) {
    return ZeroRateCurveData{curve.reference_date(), curve.dates(),         curve.rates(),
                             curve.rate_definition(), curve.interpolator(), curve.enable_extrapolation(),
                             curve.pillar_labels()};
}

// An empty result means that the value is no curve object, which is not an error here. The payload
// named in each branch must belong to the class just tested.
std::optional<nb::object> zero_rate_curve_record_dict(PyObject* value) {
    if (is_instance(value, zero_rate_term_structure_type())) return record_writer<DatedCurvePayload>(value);
    if (is_instance(value, tenor_based_zero_rate_term_structure_type())) return record_writer<TenorCurvePayload>(value);
    return std::nullopt;
}

// Accepts an object of either class or a record. Objects are recognised first and their curve is
// copied without a trip through a record; whatever else comes in is read by curve_from_object,
// which raises if it does not describe a curve.
ZeroRateCurve<double> zero_rate_curve_from_py(PyObject* value) {
    if (is_instance(value, zero_rate_term_structure_type())) {
        BorrowState::Shared guard(held<DatedCurvePayload>(value).borrow);
        // The copy is complete before guard is destroyed, so it is made entirely under the borrow,
        // and the result no longer depends on the Python object.
        return held<DatedCurvePayload>(value).curve;
    }
    if (is_instance(value, tenor_based_zero_rate_term_structure_type())) {
        BorrowState::Shared guard(held<TenorCurvePayload>(value).borrow);
        return held<TenorCurvePayload>(value).curve;
    }
    return curve_from_object(value);
}

}  // namespace corvane::py
