/*
 * Implements the Python class EvaluationResults: a record of measures, sensitivities and cashflow
 * rows behind getters. The record comes either from the constructor's arguments or from a native
 * result, through evaluation_results_from_core and then evaluation_results_to_py, and both ways
 * end in the same payload. The getters and the repr read that payload under a shared borrow. The
 * two DataFrames are derived from the record and kept beside it, which relies on no code here
 * changing a record once its object is made. require_finite_results is a separate check on a
 * finished object, left to its callers to run.
 */
#include "results/evaluation_results.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "conv/dataframe.hpp"
#include "conv/date.hpp"
#include "conv/to_native.hpp"
#include "foundation/errors/internal_fault.hpp"
#include "foundation/text/float_text.hpp"
#include "indices/currency.hpp"
#include "kit/args.hpp"
#include "kit/borrow.hpp"
#include "kit/classes.hpp"
#include "kit/entry.hpp"
#include "kit/errors.hpp"
#include "records/class_helpers.hpp"
#include "records/loading.hpp"
#include "records/python_source.hpp"
#include "values/date.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

using Pairs = std::vector<std::pair<std::string, double>>;

// Made by aggregate initialisation from a record and three empty braces, in results_new and in
// evaluation_results_to_py, so the order of the members counts in both places. The frames start as
// null objects, which is not the same as None.
struct ResultsPayload {
    ResultsRecord record;
    BorrowState borrow;
    // The `sensitivities` and `cashflows` frames, built on their first read. A frame
    // holds only columns of the record's values, so it never refers back to the
    // object and needs no place in the collector's traversal.
    nb::object sensitivities_frame;
    nb::object cashflows_frame;
};

// A float from any object Python converts to one; nullopt (error cleared) otherwise.
std::optional<double> loose_float(PyObject* value) {
    const double number = PyFloat_AsDouble(value);
    // PyFloat_AsDouble reports failure as -1.0, which is also a valid number, so the pending error
    // decides: the float -1.0 leaves no error and is returned, while a list gives -1.0 with a
    // TypeError and becomes nullopt.
    if (number == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        return std::nullopt;
    }
    return number;
}

std::optional<std::string> exact_text(PyObject* value) {
    if (!PyUnicode_Check(value)) return std::nullopt;
    Py_ssize_t length = 0;
    // Fails for a str holding a lone surrogate, which has no UTF-8 form; the error is cleared so
    // that the caller can raise its own. The explicit length keeps null characters inside the
    // text.
    const char* text = PyUnicode_AsUTF8AndSize(value, &length);
    if (text == nullptr) {
        PyErr_Clear();
        return std::nullopt;
    }
    return std::string(text, static_cast<std::size_t>(length));
}

// A sequence whose every item is a 2-tuple (str, float), in order.
std::optional<Pairs> pairs_from_sequence(PyObject* value) {
    // A dict does not pass this check and is left to pairs_from_mapping. One bad item refuses the
    // whole sequence, whereas an empty sequence gives an empty list of pairs, not nullopt.
    if (!PySequence_Check(value)) return std::nullopt;
    nb::object iterator = nb::steal(PyObject_GetIter(value));
    if (!iterator.is_valid()) {
        PyErr_Clear();
        return std::nullopt;
    }
    Pairs pairs;
    while (PyObject* raw = PyIter_Next(iterator.ptr())) {
        // Takes over the new reference from PyIter_Next, so that the early returns below release
        // the item.
        nb::object item = nb::steal(raw);
        if (!PyTuple_Check(item.ptr()) || PyTuple_GET_SIZE(item.ptr()) != 2) return std::nullopt;
        auto label = exact_text(PyTuple_GET_ITEM(item.ptr(), 0));
        if (!label) return std::nullopt;
        auto number = loose_float(PyTuple_GET_ITEM(item.ptr(), 1));
        if (!number) return std::nullopt;
        pairs.emplace_back(std::move(*label), *number);
    }
    // PyIter_Next returns null both at the end and when the iterator raises. Only the pending
    // error tells a finished sequence from a broken one, whose pairs so far are thrown away.
    if (PyErr_Occurred()) {
        PyErr_Clear();
        return std::nullopt;
    }
    return pairs;
}

// A dict of str to float, sorted by label (byte order of UTF-8 = code point order).
std::optional<Pairs> pairs_from_mapping(PyObject* value) {
    // Subclasses of dict pass too; PyDict_Next walks their stored entries without calling an
    // overridden items() or __iter__.
    if (!PyDict_Check(value)) return std::nullopt;
    Pairs pairs;
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* item = nullptr;
    while (PyDict_Next(value, &position, &key, &item)) {
        // The float conversion may run Python code that changes the dict: hold both.
        nb::object held_key = nb::borrow(key), held_item = nb::borrow(item);
        auto label = exact_text(held_key.ptr());
        if (!label) return std::nullopt;
        auto number = loose_float(held_item.ptr());
        if (!number) return std::nullopt;
        pairs.emplace_back(std::move(*label), *number);
    }
    // The order is that of the text, not of maturity: {"5Y": 2.0, "10Y": 1.0} comes out as "10Y",
    // "5Y", because "1" sorts before "5". A sequence of pairs keeps its given order instead.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return pairs;
}

// Splits the pairs into labels and values in which equal positions belong together. The labels sit
// behind a shared pointer, which lets evaluation_results_from_core reuse a native result's labels
// without copying them.
SensitivityPairs as_sensitivity_pairs(Pairs pairs) {
    auto labels = std::make_shared<std::vector<std::string>>();
    SensitivityPairs result;
    labels->reserve(pairs.size());
    result.values.reserve(pairs.size());
    for (auto& [label, value] : pairs) {
        labels->push_back(std::move(label));
        result.values.push_back(value);
    }
    result.labels = std::move(labels);
    return result;
}

// Tries the value as a sequence, then as a dict, and raises one error if neither fits. The readers
// have cleared Python's own error by then, so its text does not show. A str is turned away first
// because it is a sequence itself.
SensitivityPairs sensitivities_argument(PyObject* value) {
    if (!PyUnicode_Check(value)) {
        if (auto pairs = pairs_from_sequence(value)) return as_sensitivity_pairs(std::move(*pairs));
        if (auto pairs = pairs_from_mapping(value)) return as_sensitivity_pairs(std::move(*pairs));
    }
    raise_corvane_error("sensitivities must be a mapping or an iterable of (pillar, value) pairs");
}

std::vector<CashflowRow> cashflows_argument(PyObject* value) {
    nb::object plain = normalised(value, "cashflows");
    std::vector<RecordError> notices;
    // `plain` must stay alive during this call, since the source only borrows its root. The
    // notices become warnings after the error check, so a table that is refused raises its error
    // without them.
    auto rows = read_from_python<std::vector<CashflowRow>>(plain.ptr(), &notices);
    if (!rows) raise_invalid("cashflows", rows.error());
    warn_notices("cashflows", std::nullopt, notices);
    // A native table's frame writes a value it does not have (an amount not known
    // yet, a fixing or a strike a row has none of) as NaN: read back, NaN is that
    // absence, so the table passes through a pricer unchanged.
    const auto absent_when_nan = [](std::optional<double>& value) {
        if (value && std::isnan(*value)) value.reset();
    };
    // accrual_period has no absent state in a row, so it is left alone. The reset also matters to
    // require_finite_results, which skips absent values but refuses NaN: a row read with amount
    // NaN and fixing 0.03 ends up with no amount and passes.
    for (CashflowRow& row : *rows) {
        absent_when_nan(row.amount);
        absent_when_nan(row.fixing);
        absent_when_nan(row.caplet_strike);
        absent_when_nan(row.floorlet_strike);
    }
    return std::move(rows).take();
}

// Does the whole construction. Arguments are converted in the order of the statements, not of the
// signature: a bad identifier is reported before a bad price, and a bad evaluation_date last. The
// object is made only after the conversions have succeeded, so a refused argument leaves no
// half-filled object behind.
PyObject* results_new(PyTypeObject* cls, PyObject* args, PyObject* kwargs) {
    return guarded_object([&] {
        static const Signature<10> signature{"EvaluationResults.__new__()",
                                             {{{"evaluation_date"},
                                               {"identifier"},
                                               {"price", false, true},
                                               {"yield_to_maturity", false, true},
                                               {"modified_duration", false, true},
                                               {"z_spread", false, true},
                                               {"oas", false, true},
                                               {"fair_rate", false, true},
                                               {"sensitivities", false, true},
                                               {"cashflows", false, true}}}};
        auto bound = bind(signature, args, kwargs);
        ResultsRecord record;
        record.identifier = std::string(text_argument(bound[1], "identifier"));
        // These must stay in the order of the signature: entry i belongs to argument i + 2, after
        // evaluation_date and identifier. With i = 3, z_spread is filled from bound[5]. A measure
        // that is not given stays absent.
        std::optional<double> ResultsRecord::*measures[] = {
            &ResultsRecord::price, &ResultsRecord::yield_to_maturity, &ResultsRecord::modified_duration,
            &ResultsRecord::z_spread, &ResultsRecord::oas, &ResultsRecord::fair_rate};
        for (std::size_t i = 0; i < 6; ++i)
            if (bound.given(2 + i)) record.*measures[i] = number_argument(bound[2 + i], signature.parameters[2 + i].name);
        if (bound.given(8)) record.sensitivities = sensitivities_argument(bound[8]);
        if (bound.given(9)) record.cashflows = cashflows_argument(bound[9]);
        record.evaluation_date = date_argument(bound[0], "evaluation_date");
        // Made with `cls`, not the base type, so that a Python subclass gets an object of its own
        // class.
        return make_object<ResultsPayload>(cls, ResultsPayload{std::move(record), {}, {}, {}});
    });
}

// Runs `read` on the record under a shared borrow.
template <class Read>
PyObject* read_record(PyObject* self, Read read) {
    // C++ exceptions, such as those from throw_pending, must not leave a function that Python
    // calls, hence the guard around the whole body. The returned object is built before `borrow`
    // is destroyed, so the record is read entirely under the borrow.
    return guarded_object([&] {
        ResultsPayload& held = payload<ResultsPayload>(self);
        BorrowState::Shared borrow(held.borrow);
        return nb::object(read(held.record));
    });
}

// The member is a template argument because a getter must be a plain function pointer. `ytm` and
// `yield_to_maturity` use the same instantiation, so they cannot drift apart.
template <std::optional<double> ResultsRecord::*Member>
PyObject* measure_getter(PyObject* self, void*) {
    return read_record(self, [](const ResultsRecord& record) { return optional_float(record.*Member); });
}

PyObject* evaluation_date_getter(PyObject* self, void*) {
    return read_record(self, [](const ResultsRecord& record) { return DateClass::create(record.evaluation_date); });
}

PyObject* identifier_getter(PyObject* self, void*) {
    return read_record(self, [](const ResultsRecord& record) { return text_object(record.identifier); });
}

PyObject* raw_sensitivities_getter(PyObject* self, void*) {
    return read_record(self, [](const ResultsRecord& record) -> nb::object {
        if (!record.sensitivities) return nb::none();
        const SensitivityPairs& pairs = *record.sensitivities;
        // A new list starts with empty slots, so it must not reach Python code before the loop has
        // filled them. If a step fails, the list is dropped with the remaining slots still empty,
        // which its deallocation allows for.
        nb::object list = nb::steal(PyList_New(static_cast<Py_ssize_t>(pairs.size())));
        if (!list.is_valid()) throw_pending();
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            nb::object label = text_object(pairs.label(i));
            nb::object value = float_object(pairs.values[i]);
            if (!value.is_valid()) throw_pending();
            // PyTuple_Pack takes its own references to both items, while PyList_SET_ITEM below
            // takes over the one to the pair, so `pair` must not be released here.
            PyObject* pair = PyTuple_Pack(2, label.ptr(), value.ptr());
            if (pair == nullptr) throw_pending();
            PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), pair);
        }
        return list;
    });
}

// Summed per label, in label order.
nb::object sensitivities_frame(const SensitivityPairs& pairs) {
    // The map both merges and orders: ("5Y", 1.0), ("10Y", 2.0), ("5Y", 0.5) becomes "10Y" 2.0 and
    // "5Y" 1.5. try_emplace sets 0.0 only for a new label, so the addition serves first and
    // repeated labels alike.
    std::map<std::string, double> sums;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        auto [entry, inserted] = sums.try_emplace(pairs.label(i), 0.0);
        entry->second += pairs.values[i];
    }
    std::vector<std::string> pillars;
    std::vector<double> values;
    pillars.reserve(sums.size());
    values.reserve(sums.size());
    for (auto& [label, value] : sums) {
        pillars.push_back(label);
        values.push_back(value);
    }
    return owned_columns_to_dataframe({{"pillar", text_column(pillars)}, {"value", float_column(std::move(values))}});
}

// Turns the rows into columns. Each row must add one entry to each of the nine vectors, so that
// the columns end with the same length; an absent number therefore still takes its place, as an
// empty optional.
nb::object cashflows_frame(const std::vector<CashflowRow>& rows) {
    const std::size_t n = rows.size();
    std::vector<std::string> payment_date, type, currency;
    std::vector<double> accrual_period;
    std::vector<std::optional<double>> amount, fixing, caplet_strike, floorlet_strike;
    std::vector<std::uint64_t> leg_index;
    for (auto* column : {&payment_date, &type, &currency}) column->reserve(n);
    accrual_period.reserve(n);
    for (auto* column : {&amount, &fixing, &caplet_strike, &floorlet_strike}) column->reserve(n);
    leg_index.reserve(n);
    for (const CashflowRow& row : rows) {
        payment_date.push_back(row.payment_date);
        type.push_back(row.type);
        amount.push_back(row.amount);
        fixing.push_back(row.fixing);
        accrual_period.push_back(row.accrual_period);
        currency.push_back(row.currency);
        caplet_strike.push_back(row.caplet_strike);
        floorlet_strike.push_back(row.floorlet_strike);
        leg_index.push_back(row.leg_index);
    }
    return owned_columns_to_dataframe({{"payment_date", text_column(payment_date)},
                                 {"type", text_column(type)},
                                 {"amount", optional_float_column(amount)},
                                 {"fixing", optional_float_column(fixing)},
                                 {"accrual_period", float_column(std::move(accrual_period))},
                                 {"currency", text_column(currency)},
                                 {"caplet_strike", optional_float_column(caplet_strike)},
                                 {"floorlet_strike", optional_float_column(floorlet_strike)},
                                 {"leg_index", unsigned_column(leg_index)}});
}

// Runs `read` on the payload under a shared borrow.
template <class Read>
PyObject* read_payload(PyObject* self, Read read) {
    // Unlike read_record, this gives `read` a payload it may change, since the frame getters fill
    // their cache in it. The borrow is shared all the same, because the record itself is only
    // read.
    return guarded_object([&] {
        ResultsPayload& held = payload<ResultsPayload>(self);
        BorrowState::Shared borrow(held.borrow);
        return nb::object(read(held));
    });
}

PyObject* sensitivities_getter(PyObject* self, void*) {
    return read_payload(self, [](ResultsPayload& held) -> nb::object {
        // Absence is asked of the record, not of the frame, which is also null before the first
        // read. Sensitivities that are present but empty give a frame without rows, not None.
        if (!held.record.sensitivities) return nb::none();
        return cached_dataframe(held.sensitivities_frame, [&] { return sensitivities_frame(*held.record.sensitivities); });
    });
}

PyObject* cashflows_getter(PyObject* self, void*) {
    return read_payload(self, [](ResultsPayload& held) -> nb::object {
        if (!held.record.cashflows) return nb::none();
        return cached_dataframe(held.cashflows_frame, [&] { return cashflows_frame(*held.record.cashflows); });
    });
}

std::string measure_text(const std::optional<double>& value) {
    return value ? "Some(" + debug_float(*value) + ")" : "None";
}

// Shows sensitivities and cashflows as true or false for being present, so printing an object
// builds no frame and stays short however long the table is.
PyObject* results_repr(PyObject* self) {
    return read_record(self, [](const ResultsRecord& record) {
        return text_object("EvaluationResults(identifier='" + record.identifier + "', evaluation_date='" +
                           record.evaluation_date.to_string() + "', price=" + measure_text(record.price) +
                           ", z_spread=" + measure_text(record.z_spread) + ", OAS=" + measure_text(record.oas) +
                           ", fair_rate=" + measure_text(record.fair_rate) +
                           ", sensitivities=" + (record.sensitivities ? "true" : "false") +
                           ", cashflows=" + (record.cashflows ? "true" : "false") + ")");
    });
}

// The table must live as long as the type, whose descriptors point into it, and the all-null entry
// marks its end for Python. The entries written out here have no setter, so assigning to one of
// these attributes raises AttributeError.
PyGetSetDef getset[] = {
    {"evaluation_date", &evaluation_date_getter, nullptr, "Reference/as-of date for the evaluation.", nullptr},
    {"identifier", &identifier_getter, nullptr, "Identifier of the evaluated instrument.", nullptr},
    {"price", &measure_getter<&ResultsRecord::price>, nullptr,
     "Net present value, in the context's collateral currency (the csa_policy's\n"
     "collateral_currency, USD by default), to the holder on the Trade's side.",
     nullptr},
    {"yield_to_maturity", &measure_getter<&ResultsRecord::yield_to_maturity>, nullptr,
     "Yield to maturity, a decimal rate in the bond's compounding and rate_frequency.", nullptr},
    {"ytm", &measure_getter<&ResultsRecord::yield_to_maturity>, nullptr, "Alias for `yield_to_maturity`.", nullptr},
    {"modified_duration", &measure_getter<&ResultsRecord::modified_duration>, nullptr, "Modified duration, in years.",
     nullptr},
    {"z_spread", &measure_getter<&ResultsRecord::z_spread>, nullptr,
     "Z-spread, a continuously compounded decimal rate over the discount curve.", nullptr},
    {"oas", &measure_getter<&ResultsRecord::oas>, nullptr,
     "Option-adjusted spread, a decimal rate over the discount curve.", nullptr},
    {"fair_rate", &measure_getter<&ResultsRecord::fair_rate>, nullptr,
     "Fair (par) rate: a decimal rate for a swap, a CDS's par spread, an FX forward\n"
     "in quote currency per unit of base, an equity forward price in the equity's currency.",
     nullptr},
    {"sensitivities", &sensitivities_getter, nullptr,
     "Sensitivities as a DataFrame with columns `pillar` and `value` (repeated pillars summed):\n"
     "the derivative of `price` (collateral currency) per unit of each quote.", nullptr},
    {"raw_sensitivities", &raw_sensitivities_getter, nullptr,
     "Sensitivities as a list of (pillar, value) pairs, in stored order.", nullptr},
    {"cashflows", &cashflows_getter, nullptr,
     "The cashflow table as a DataFrame: each flow undiscounted and unsigned, in its own\n"
     "currency (its `currency` column).",
     nullptr},
    dict_getset(),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Python takes the text signature from the docstring's first line, up to the "--". It is only
// shown, while results_new binds the arguments by its own Signature, so the two must be changed
// together.
PyTypeObject* build() {
    static const ClassSpec class_spec{
        "EvaluationResults", "corvane.EvaluationResults",
        "EvaluationResults(evaluation_date, identifier, *, price=None, yield_to_maturity=None, "
        "modified_duration=None, z_spread=None, oas=None, fair_rate=None, sensitivities=None, cashflows=None)\n"
        "--\n\nResults of evaluating a trade.",
        true, true};
    return build_type<ResultsPayload>(class_spec, {
                                                {Py_tp_new, reinterpret_cast<void*>(&results_new)},
                                                {Py_tp_init, reinterpret_cast<void*>(&init_noop)},
                                                {Py_tp_getset, getset},
                                                {Py_tp_repr, reinterpret_cast<void*>(&results_repr)},
                                            });
}

}  // namespace

// Hands lazy_type the same static cell on each call, so the type pointer can be kept from one call
// to the next.
PyTypeObject* evaluation_results_type() {
    static PyTypeObject* cell = nullptr;
    return lazy_type(cell, "EvaluationResults", &build);
}

// Copies a native result into the same record form that the constructor fills, so the getters deal
// with one form only. Measures are taken as they are, NaN included; refusing those is left to
// require_finite_results.
ResultsRecord evaluation_results_from_core(const EvaluationResults& core) {
    ResultsRecord record;
    record.evaluation_date = core.evaluation_date;
    record.identifier = core.identifier;
    record.price = core.price;
    record.yield_to_maturity = core.yield_to_maturity;
    record.modified_duration = core.modified_duration;
    record.z_spread = core.z_spread;
    record.oas = core.oas;
    record.fair_rate = core.fair_rate;
    if (core.sensitivities) {
        const auto& values = core.sensitivities->values();
        const auto& labels = core.sensitivities->shared_labels();
        // Only positions that have both a label and a value are kept: with 3 labels and 5 values
        // the first 3 values stay, and without a label list n is 0 and no value does.
        const std::size_t n = labels ? std::min(labels->size(), values.size()) : 0;
        SensitivityPairs pairs{labels, std::vector<double>(values.begin(), values.begin() + n)};
        // A record with sensitivities has a label list even when the native result had none, so
        // readers need no null check.
        if (!pairs.labels) pairs.labels = std::make_shared<const std::vector<std::string>>();
        record.sensitivities = std::move(pairs);
    }
    if (core.cashflows) {
        const CashflowTable& table = *core.cashflows;
        const std::size_t n = table.size();
        // The loop below reads the columns at one index, so a column shorter than n would be read
        // past its end.
        CORVANE_ASSERT(table.type.size() == n && table.amount.size() == n && table.fixing.size() == n &&
                           table.accrual_period.size() == n && table.currency.size() == n &&
                           table.caplet_strike.size() == n && table.floorlet_strike.size() == n &&
                           table.leg_index.size() == n,
                       "cashflow table columns differ in length");
        std::vector<CashflowRow> rows;
        rows.reserve(n);
        // Dates and currencies become text here, which gives a native row the same form as one
        // read from Python data by cashflows_argument.
        for (std::size_t i = 0; i < n; ++i)
            rows.push_back(CashflowRow{table.payment_date[i].to_string(), table.type[i], table.amount[i],
                                       table.fixing[i], table.accrual_period[i],
                                       std::string(currency_code(table.currency[i])), table.caplet_strike[i],
                                       table.floorlet_strike[i], table.leg_index[i]});
        record.cashflows = std::move(rows);
    }
    return record;
}

// Raises on the first number that is NaN or infinite, naming the producer and the field; absent
// values pass. Measures come first, then sensitivities, then cashflows row by row: if both price
// and a cashflow amount are infinite, only price is reported.
void require_finite_results(PyObject* results, const std::string& producer) {
    ResultsPayload& held = payload<ResultsPayload>(results);
    const ResultsRecord& record = held.record;
    BorrowState::Shared borrow(held.borrow);
    // Taking an optional lets one check serve both kinds of field: sensitivity values and
    // accrual_period are plain doubles and convert to an optional that is set.
    const auto check = [&](const std::optional<double>& value, const std::string& field) {
        if (value && !std::isfinite(*value))
            raise_corvane_error(producer + " returned EvaluationResults whose " + field + " is not finite: " +
                                message_float(*value));
    };
    check(record.price, "price");
    check(record.yield_to_maturity, "yield_to_maturity");
    check(record.modified_duration, "modified_duration");
    check(record.z_spread, "z_spread");
    check(record.oas, "oas");
    check(record.fair_rate, "fair_rate");
    if (record.sensitivities)
        for (std::size_t i = 0; i < record.sensitivities->size(); ++i)
            check(record.sensitivities->values[i], "sensitivity to '" + record.sensitivities->label(i) + "'");
    if (record.cashflows)
        for (const CashflowRow& row : *record.cashflows) {
            check(row.amount, "cashflow amount on " + row.payment_date);
            check(row.fixing, "cashflow fixing on " + row.payment_date);
            check(row.accrual_period, "cashflow accrual_period on " + row.payment_date);
            check(row.caplet_strike, "cashflow caplet_strike on " + row.payment_date);
            check(row.floorlet_strike, "cashflow floorlet_strike on " + row.payment_date);
        }
}

nb::object evaluation_results_to_py(ResultsRecord record) {
    // There is no `cls` to follow here as in results_new, so the object is of the class itself.
    // The record is taken by value and moved on; a caller that moves its own in avoids copying the
    // rows.
    return make_object<ResultsPayload>(evaluation_results_type(), ResultsPayload{std::move(record), {}, {}, {}});
}

}  // namespace corvane::py
