/*
 * Exposes the native FxStore to Python, with rates entered pair by pair or as a list of records.
 * from_dict and from_json both read FxRateRecord values and meet in from_records, while form turns
 * the stored pairs back into such records for pickling. A rate goes in as a DualFwd and comes out
 * as a plain float. Access to a store already held by an object runs under its borrow state:
 * exclusive in add, shared in rate, str, form and fx_store_value.
 */
#include "market/fx_store.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "enums/currency.hpp"
#include "foundation/text/float_text.hpp"
#include "kit/args.hpp"
#include "kit/borrow.hpp"
#include "kit/classes.hpp"
#include "kit/entry.hpp"
#include "kit/errors.hpp"
#include "records/class_helpers.hpp"
#include "records/descriptions/market_data.hpp"
#include "records/dict_sink.hpp"
#include "records/loading.hpp"
#include "records/pickling.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

constexpr std::string_view label = "fx rates";

struct FxStorePayload {
    FxStore store;
    BorrowState borrow;
};

FxStorePayload& held(PyObject* self) { return payload<FxStorePayload>(self); }

// The store is moved in and the borrow state starts fresh, so a new object begins with no borrow
// outstanding.
nb::object wrap(PyTypeObject* type, FxStore store) { return make_object<FxStorePayload>(type, FxStorePayload{std::move(store), {}}); }

// Both loaders are static methods with no class argument, so the result is a plain FxStore even
// when they are called through a Python subclass.
nb::object from_records(const std::vector<FxRateRecord>& records) {
    return wrap(fx_store_type(), FxStore::from_rate_records(records));
}

PyObject* new_store(PyTypeObject* cls, PyObject* args, PyObject* kwargs) {
    return guarded_object([&] {
        static const Signature<0> signature{"FxStore.__new__()", {}};
        bind(signature, args, kwargs);
        return wrap(cls, FxStore());
    });
}

PyObject* from_dict(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"FxStore.from_dict()", {{{"obj"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        return from_records(read_record_from_object<std::vector<FxRateRecord>>(bound[0], label));
    });
}

PyObject* from_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"FxStore.from_json()", {{{"path"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        const std::string path = path_argument(bound[0], "path");
        const std::string text = read_json_file_text(path, label);
        const std::vector<FxRateRecord> records = read_json_document<std::vector<FxRateRecord>>(text, path, label);
        // Parsing is finished by now; building the store is a second step that can fail too, so it
        // runs inside checked_in_file, which is given the path. from_dict has no path and calls
        // from_records directly.
        return checked_in_file(label, path, [&] { return from_records(records); });
    });
}

PyObject* add(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<3> signature{"FxStore.add()", {{{"base"}, {"quote"}, {"rate"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        // Taken ahead of the conversions, so if one of them runs Python code that comes back to
        // this object, the store is already marked as being changed.
        BorrowState::Exclusive guard(held(self).borrow);
        // The rate is converted before the two currencies, which decides the error seen when
        // several arguments are bad. insert runs only after all three are accepted.
        const double rate = number_argument(bound[2], "rate");
        const Currency base = currency_from_py(bound[0]);
        const Currency quote = currency_from_py(bound[1]);
        // variable makes the rate an input that derivatives are taken against, which is how a
        // stored rate can appear in the sensitivities. Whether the rate is positive is not tested
        // at this point.
        held(self).store.insert(base, quote, DualFwd::variable(rate));
        return nb::none();
    });
}

PyObject* rate(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<2> signature{"FxStore.rate()", {{{"base"}, {"quote"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        BorrowState::Shared guard(held(self).borrow);
        const Currency base = currency_from_py(bound[0]);
        const Currency quote = currency_from_py(bound[1]);
        // A pair that the stored rates do not join raises here. With only EUR/USD at 1.10 stored,
        // USD to EUR comes from the inverse, 1 / 1.10, or about 0.909.
        return nb::steal(PyFloat_FromDouble(value_or_raise(held(self).store.rate(base, quote)).v()));
    });
}

PyObject* repr(PyObject*) {
    return guarded_object([] { return text_object("FxStore(...)"); });
}

// "FxStore(EUR/USD=1.1, USD/JPY=150)": the stored pairs by their codes.
PyObject* str(PyObject* self) {
    return guarded_object([&] {
        BorrowState::Shared guard(held(self).borrow);
        const FxStore& store = held(self).store;
        std::string text = "FxStore(";
        // Empty before the first pair and ", " from then on, so no comma leads or trails; a store
        // without pairs gives "FxStore()".
        const char* separator = "";
        // Only stored pairs are listed, not the inverse or chained rates that the rate method can
        // derive from them.
        for (const auto& [base, quote] : store.stored_pairs()) {
            text += std::string(separator) + std::string(currency_code(base)) + "/" +
                    std::string(currency_code(quote)) + "=" + plain_float(value_or_raise(store.rate(base, quote)).v());
            separator = ", ";
        }
        return text_object(text + ")");
    });
}

// The list of rate records from_dict reads, the pairs by their codes.
nb::object form(PyObject* self) {
    // The borrow spans both the walk over the pairs and the rate lookups, so the two see the same
    // store. Derived rates are left out because they follow from the stored ones.
    BorrowState::Shared guard(held(self).borrow);
    const FxStore& store = held(self).store;
    std::vector<FxRateRecord> records;
    for (const auto& [base, quote] : store.stored_pairs())
        records.push_back({base, quote, value_or_raise(store.rate(base, quote)).v()});
    return to_python_value(records, "cannot serialize fx rates: ");
}

// reduce_def takes form as a template argument and is its only user in this class. The null row
// marks the end of the table and has to stay last.
PyMethodDef methods[] = {
    reduce_def<&form>(),
    {"from_dict", as_method(&from_dict), fastcall_static,
     "from_dict(obj)\n--\n\nBuilds an FX store from a list of rate records."},
    {"from_json", as_method(&from_json), fastcall_static,
     "from_json(path)\n--\n\nLoads FX rate records from a JSON file (a list of records)."},
    {"add", as_method(&add), fastcall_method, "add($self, base, quote, rate)\n--\n\nAdds a spot rate: 1 `base` = `rate` `quote`."},
    {"rate", as_method(&rate), fastcall_method,
     "rate($self, base, quote)\n--\n\nReturns a direct, inverse, or triangulated FX rate."},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject* build() {
    static const ClassSpec class_spec{
        "FxStore", "corvane.FxStore",
        "FxStore()\n--\n\nFX spot rates.\n\nRecords are `{\"base\": \"CLP\", \"quote\": \"USD\", \"rate\": 0.00111}`, "
        "meaning\n1 base = rate quote.\n\n"
        "Made empty by FxStore() and filled by add(base, quote, rate), or read by\n"
        "FxStore.from_dict(records) and FxStore.from_json(path) from a list of records;\n"
        "handed to PricingContext(..., fx=store). rate(base, quote) gives any rate the\n"
        "stored pairs join: stored, inverse, or through a chain of pairs, the shortest,\n"
        "and of equally short ones the one whose currencies come first by their codes\n"
        "(EUR to USD through GBP before JPY), so that the order of the records never\n"
        "changes a rate. print(store) lists the stored rates.\n\n"
        "    fx = FxStore.from_dict([{\"base\": \"EUR\", \"quote\": \"USD\", \"rate\": 1.10}])\n\n"
        "Keys of a record (the arguments of add):\n"
        "    base (required): Currency or its code (\"EUR\"). The currency priced.\n"
        "    quote (required): Currency or its code (\"USD\"). The currency it is priced in.\n"
        "    rate (required): float, units of quote for one unit of base (1.10: one EUR\n"
        "        is 1.10 USD). A later rate of the same pair replaces the earlier one; a\n"
        "        stored rate is an input of the sensitivities, under \"EUR/USD\".\n\n"
        "Every rate is stored as given; the PricingContext that takes the store refuses,\n"
        "when it builds its market, a rate that is not a positive finite number and a\n"
        "rate of the inverse pair that does not agree with it within 0.1 %.",
        false, true};
    // repr and str have separate slots: repr gives the fixed text without reading the store, while
    // str reads it, so print(store) shows the rates.
    return build_type<FxStorePayload>(class_spec, {
                                         {Py_tp_new, reinterpret_cast<void*>(&new_store)},
                                         {Py_tp_init, reinterpret_cast<void*>(&init_noop)},
                                         {Py_tp_methods, methods},
                                         {Py_tp_repr, reinterpret_cast<void*>(&repr)},
                                         {Py_tp_str, reinterpret_cast<void*>(&str)},
                                     });
}

}  // namespace

// from_records and create_fx_store come through here as well as the module's class table, so they
// share the one class kept in cell.
PyTypeObject* fx_store_type() {
    static PyTypeObject* cell = nullptr;
    return lazy_type(cell, "FxStore", &build);
}

FxStore fx_store_value(PyObject* value) {
    // Held until the copy in the return statement is complete, so an add cannot change the store
    // midway.
    BorrowState::Shared guard(held(value).borrow);
    return held(value).store;
}

nb::object create_fx_store(FxStore store) { return wrap(fx_store_type(), std::move(store)); }

}  // namespace corvane::py
