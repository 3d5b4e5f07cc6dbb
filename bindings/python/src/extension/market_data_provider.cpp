/*
 * Defines the Python class `corvane.MarketDataProvider`, a base that carries only a thread binding
 * and a borrow state. Creating one checks the arguments only when the class has no `__init__` of
 * its own, and reading `evaluation_date` raises NotImplementedError until a subclass overrides it.
 */
#include "extension/market_data_provider.hpp"

#include <nanobind/nanobind.h>

#include <variant>

#include "kit/args.hpp"
#include "kit/borrow.hpp"
#include "kit/classes.hpp"
#include "kit/entry.hpp"
#include "kit/errors.hpp"
#include "kit/thread.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

struct ProviderPayload {
    // The monostate holds no data: the wrapper is here only for its check of the creating thread.
    ThreadBound<std::monostate> binding;  // named by the tp_name of the object's class
    BorrowState borrow;
};

PyObject* provider_new(PyTypeObject* cls, PyObject* args, PyObject* kwargs) {
    return guarded_object([&] {
        static const Signature<0> signature{"MarketDataProvider.__new__()", {}};
        // As object does: arguments pass through to a subclass's own __init__,
        // and are refused when no __init__ would take them.
        if (cls->tp_init == &init_noop) bind(signature, args, kwargs);
        return make_object<ProviderPayload>(cls, ProviderPayload{{std::monostate{}, cls->tp_name}, {}});
    });
}

PyObject* evaluation_date_getter(PyObject* self, void*) {
    return guarded_object([&]() -> nb::object {
        ProviderPayload& provider = payload<ProviderPayload>(self);
        // Called for the thread check alone, so its result is dropped; a read from another thread
        // is refused before the borrow state is touched.
        provider.binding.get();
        BorrowState::Shared borrow(provider.borrow);
        raise_error(PyExc_NotImplementedError, "MarketDataProvider.evaluation_date must be implemented");
    });
}

// With no setter, `self.evaluation_date = d` raises AttributeError even in a subclass, which must
// define the name on the class, for example as a property.
PyGetSetDef getset[] = {
    {"evaluation_date", &evaluation_date_getter, nullptr, "Reference date supplied by a concrete provider.", nullptr},
    dict_getset(),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject* build() {
    static const ClassSpec class_spec{
        "MarketDataProvider", "corvane.MarketDataProvider",
        "MarketDataProvider()\n--\n\n"
        "Optional base class for Python market-data providers.\n\n"
        "A provider may expose whichever query methods its pricers need, for\n"
        "example `curve`, `fixing` or `fx_rate`; the only common contract is an\n"
        "`evaluation_date`. `PricingContext` is the full built-in provider, while\n"
        "ordinary Python objects can be used with the standalone `Evaluator`.",
        true, true};
    // `provider_new` recognises a class without its own `__init__` by comparing tp_init with
    // `init_noop`, so this slot and that test must name the same function.
    return build_type<ProviderPayload>(class_spec, {
                                                 {Py_tp_getset, getset},
                                                 {Py_tp_new, reinterpret_cast<void*>(&provider_new)},
                                                 {Py_tp_init, reinterpret_cast<void*>(&init_noop)},
                                             });
}

}  // namespace

PyTypeObject* market_data_provider_type() {
    static PyTypeObject* cell = nullptr;
    return lazy_type(cell, "MarketDataProvider", &build);
}

}  // namespace corvane::py
