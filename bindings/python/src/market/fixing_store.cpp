/*
 * Wraps a native FixingStore as a Python class whose objects carry the store and a borrow state.
 * add, fixing and to_dataframe parse their arguments with bind, take an exclusive or shared
 * borrow, convert the arguments to native values and then call the store. The method bodies run
 * inside guarded_object, where C++ exceptions are dealt with before control returns to the
 * interpreter. form gives the one serialized shape, and the class itself is obtained through
 * fixing_store_type.
 */
#include "market/fixing_store.hpp"

#include <string>
#include <string_view>

#include "conv/dataframe.hpp"
#include "conv/date.hpp"
#include "enums/market_index.hpp"
#include "kit/args.hpp"
#include "kit/borrow.hpp"
#include "kit/classes.hpp"
#include "kit/entry.hpp"
#include "kit/errors.hpp"
#include "records/class_helpers.hpp"
#include "records/descriptions/fixings.hpp"
#include "records/dict_sink.hpp"
#include "records/loading.hpp"
#include "records/pickling.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

constexpr std::string_view label = "fixings";

// The borrow state travels with the store it protects: add takes it exclusively, while lookups,
// export and copying out share it.
struct FixingStorePayload {
    FixingStore store;
    BorrowState borrow;
};

FixingStorePayload& held(PyObject* self) { return payload<FixingStorePayload>(self); }

nb::object wrap(PyTypeObject* type, FixingStore store) { return make_object<FixingStorePayload>(type, FixingStorePayload{std::move(store), {}}); }

// cls may be a Python subclass, so the object is made as cls and not as the fixed class that the
// static from_dict and from_json use.
PyObject* new_store(PyTypeObject* cls, PyObject* args, PyObject* kwargs) {
    return guarded_object([&] {
        static const Signature<0> signature{"FixingStore.__new__()", {}};
        bind(signature, args, kwargs);
        return wrap(cls, FixingStore());
    });
}

PyObject* from_dict(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"FixingStore.from_dict()", {{{"obj"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        return wrap(fixing_store_type(),
                    read_record_from_object<records::FixingStoreRecord>(bound[0], label).to_store());
    });
}

PyObject* from_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"FixingStore.from_json()", {{{"path"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        const std::string path = path_argument(bound[0], "path");
        const std::string text = read_json_file_text(path, label);
        return wrap(fixing_store_type(),
                    read_json_document<records::FixingStoreRecord>(text, path, label).to_store());
    });
}

PyObject* add(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<3> signature{"FixingStore.add()", {{{"index"}, {"date"}, {"value"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        // The borrow is taken before the arguments are converted and lasts until the call ends, so
        // Python code reached by a conversion would find this store already borrowed.
        BorrowState::Exclusive guard(held(self).borrow);
        // All three conversions come before the store is touched, so a refused argument leaves it
        // unchanged. The value goes first, so when both value and index are bad the error is about
        // the value.
        const double value = number_argument(bound[2], "value");
        const MarketIndex index = market_index_from_py(bound[0]);
        const Date date = date_from_py(bound[1]);
        held(self).store.add(index, date, value);
        return nb::none();
    });
}

PyObject* fixing(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<2> signature{"FixingStore.fixing()", {{{"index"}, {"date"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        BorrowState::Shared guard(held(self).borrow);
        const MarketIndex index = market_index_from_py(bound[0]);
        const Date date = date_from_py(bound[1]);
        // A lookup that fails raises here instead of returning None. PyFloat_FromDouble gives a
        // new reference, which nb::steal takes over without adding another.
        return nb::steal(PyFloat_FromDouble(value_or_raise(held(self).store.fixing(index, date))));
    });
}

PyObject* to_dataframe(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"FixingStore.to_dataframe()", {{{"index"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        BorrowState::Shared guard(held(self).borrow);
        const MarketIndex index = market_index_from_py(bound[0]);
        // The result holds a pointer to the series and not a copy, so the shared borrow above has
        // to last until the loop has read it.
        Result<const FixingSeries*> series = held(self).store.fixings_for(index);
        if (!series) raise_core_error(series.error());
        nb::list dates, values;
        // The first star unwraps the Result and the second follows the pointer. Both lists grow
        // together, so a date and its value share a position, and a series of three fixings gives
        // three rows.
        for (const auto& [date, value] : **series) {
            dates.append(text_object(date.to_string()));
            values.append(nb::steal(PyFloat_FromDouble(value)));
        }
        return columns_to_dataframe({{"date", dates}, {"value", values}});
    });
}

// The dict form that from_dict reads: every index keyed by the text it prints.
nb::object form(PyObject* self) {
    // Both to_dict and reduce_def use this function, so a change to its shape changes pickles as
    // well as exported dicts.
    BorrowState::Shared guard(held(self).borrow);
    return to_python_value(records::FixingStoreRecord::of_store(held(self).store), "cannot serialize fixings: ");
}

PyObject* to_dict(PyObject* self, PyObject*) {
    return guarded_object([&] { return form(self); });
}

// The text is fixed and takes no borrow, so it does not depend on what another method is doing
// with the store.
PyObject* repr(PyObject*) {
    return guarded_object([] { return text_object("FixingStore(...)"); });
}

// CPython keeps pointers into this table and reads it up to the null row, so it needs static
// storage and that row has to stay last.
PyMethodDef methods[] = {
    reduce_def<&form>(),
    {"from_dict", as_method(&from_dict), fastcall_static, "from_dict(obj)\n--\n\nBuilds a fixing store from a dict."},
    {"from_json", as_method(&from_json), fastcall_static,
     "from_json(path)\n--\n\nLoads a fixing store from a JSON file."},
    {"add", as_method(&add), fastcall_method, "add($self, index, date, value)\n--\n\nAdds or replaces a fixing."},
    {"fixing", as_method(&fixing), fastcall_method, "fixing($self, index, date)\n--\n\nReturns one historical fixing."},
    {"to_dataframe", as_method(&to_dataframe), fastcall_method,
     "to_dataframe($self, index)\n--\n\nAll fixings for an index as a DataFrame with `date` and `value` columns."},
    {"to_dict", &to_dict, METH_NOARGS,
     "to_dict($self)\n--\n\nThe store as the dict that `from_dict` reads, each index keyed by the\ntext it prints."},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject* build() {
    static const ClassSpec class_spec{"FixingStore", "corvane.FixingStore", "FixingStore()\n--\n\nHistorical index fixings.\n\n"
        "Made empty by FixingStore() and filled by add(index, date, value), or read by\n"
        "FixingStore.from_dict(dict) and FixingStore.from_json(path); handed to\n"
        "PricingContext(..., fixings=store). to_dict() writes the dict from_dict reads.\n"
        "docs/seasoned_trades.md says which fixings a valuation reads.\n\n"
        "    fixings = FixingStore.from_dict({\"values\": {\"SOFR\": {\"2024-12-31\": 0.0449}}})\n\n"
        "Keys:\n"
        "    values (required): dict of index (a MarketIndex or its name, \"SOFR\") to a\n"
        "        dict of date (\"YYYY-MM-DD\") to float. The value the index fixed at on\n"
        "        that date, in the index's unit: a rate as a decimal (0.0449 for\n"
        "        4.49 %), an FX pair's fixing (MarketIndex.fx_pair) as units of quote\n"
        "        for one base, an equity's as its price; a price or an FX fixing is\n"
        "        > 0. One value per index and date: add() replaces it.",
                                false, true};
    return build_type<FixingStorePayload>(class_spec, {
                                         {Py_tp_new, reinterpret_cast<void*>(&new_store)},
                                         {Py_tp_init, reinterpret_cast<void*>(&init_noop)},
                                         {Py_tp_methods, methods},
                                         {Py_tp_repr, reinterpret_cast<void*>(&repr)},
                                     });
}

}  // namespace

// cell keeps the finished class for the process; it starts null, and lazy_type is handed build to
// make the class when it is needed.
PyTypeObject* fixing_store_type() {
    static PyTypeObject* cell = nullptr;
    return lazy_type(cell, "FixingStore", &build);
}

FixingStore fixing_store_value(PyObject* value) {
    // The return value is copied before guard is destroyed, so the whole copy is made under the
    // shared borrow.
    BorrowState::Shared guard(held(value).borrow);
    return held(value).store;
}

nb::object create_fixing_store(FixingStore store) { return wrap(fixing_store_type(), std::move(store)); }

}  // namespace corvane::py
